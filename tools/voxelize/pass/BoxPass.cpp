// The box sees the tree's triangles: the tree's root-face clamp applied to each,
// weighted by the tree's area of the clamped vertices.
#include "pass/BoxPass.h"

#include "QELHXBContainer.h"
#include "QELRep.h"
#include "QELStreamer.h"
#include "QELSupport.h"
#include "QELVizVoxelBox.h"
#include "QELVizVoxelTree.h"
#include "result/RunRecord.h"
#include "scene/TriangleCapture.h"

namespace
{

// Receives the triangles that the capture picks up during the scene's draw and passes them on to
// the box. It holds references only, so the box and the clamp must outlive it.
class BoxFeeder : public TriangleSink
{
public:
    BoxFeeder(QELVizVoxelBox& box, const QELVizVoxelTree::FaceClamp& clamp)
        : _box(box), _clamp(clamp)
    {
    }

    void Triangle(const float vertices[9], const float n[3]) override
    {
        // The clamp works in place and the caller's vertices are const, hence the copy.
        float v[9];
        for (int i = 0; i < 9; ++i)
        {
            v[i] = vertices[i];
        }
        _clamp.Apply(v);
        // The area is taken after the clamp, so a triangle that the clamp shrinks weighs less; the
        // normal goes in as received. The result is dropped here because RunBoxPass asks the box
        // about memory once, after the draw.
        static_cast<void>(_box.AddTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                           n[0], n[1], n[2], QELVizVoxelTree::FaceClamp::Area(v)));
    }

private:
    QELVizVoxelBox& _box;
    const QELVizVoxelTree::FaceClamp& _clamp;
};

} // namespace

bool RunBoxPass(QELRep& scene, const QELVizVoxelTree::FaceClamp& clamp, const QELMathPointf& center,
                float halfSize, float minHalfSize, QELHXBContainer& root, BoxPassResult& result,
                std::string& error)
{
    QELVizVoxelBox box(center, halfSize, minHalfSize);
    BoxFeeder feeder(box, clamp);
    const QELSupport support(100, 100, nullptr);
    TriangleCapture capture(support, feeder);
    scene.Draw(capture, 1);

    // A lost push left its primitives out of the box: as short of memory as a lost node.
    if (box.IsOutOfMemory() || capture.GetNbLostPushes() > 0)
    {
        error = "out of memory while filling the box";
        return false;
    }
    // Made only once the box is filled, so running out of memory before this point adds no child
    // to the root.
    QELHXBContainer* child = root.CreateChildContainer(kBoxContainerName);
    if (child == nullptr)
    {
        error = "cannot make the box's container";
        return false;
    }
    box.Stream(*child->GetStreamer(), 1);
    const unsigned int depth = box.GetDepth();
    result.normals.assign(depth, std::vector<unsigned short>());
    for (unsigned int level = 0; level < depth; ++level)
    {
        // A scratch streamer: this call is wanted for its node count, which sizes the array before
        // GetNormalLevel writes through the bare pointer. With a depth of 3, levels 0 to 2 each
        // get their own array.
        QELStreamer counter;
        const unsigned int nodes = box.StreamLevel(counter, static_cast<int>(level), 0);
        std::vector<unsigned short>& normals = result.normals[level];
        normals.assign(nodes, 0);
        int count = 0;
        box.GetNormalLevel(static_cast<int>(level), 0, normals.data(), count);
    }
    if (child->GetStreamer()->IsFailed())
    {
        error = "out of memory while streaming the box";
        return false;
    }
    return true;
}
