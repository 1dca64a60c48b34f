// The area weight is the tree's own: half the length of the edge cross product,
// squares added y, x, z, in single precision, so both octrees rank competing
// triangles alike.
#include "BoxPass.h"

#include "QELHXBContainer.h"
#include "QELRep.h"
#include "QELStreamer.h"
#include "QELSupport.h"
#include "QELVizVoxelBox.h"
#include "RunRecord.h"
#include "TriangleCapture.h"

#include <cmath>

namespace
{

// Passes each triangle the capture delivers on to the box at once, storing none itself. It keeps
// only a reference, so the box has to outlive it.
class BoxFeeder : public TriangleSink
{
public:
    explicit BoxFeeder(QELVizVoxelBox& box) : _box(box) {}

    void Triangle(const float v[9], const float n[3]) override
    {
        // Both edges start at the first corner. Corners (0,0,0), (2,0,0), (0,2,0) give e1 =
        // (2,0,0), e2 = (0,2,0), a cross product of (0,0,4) and an area of 2.
        const float e1[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]};
        const float e2[3] = {v[6] - v[0], v[7] - v[1], v[8] - v[2]};
        const float cx = e1[1] * e2[2] - e1[2] * e2[1];
        const float cy = e1[2] * e2[0] - e1[0] * e2[2];
        const float cz = e1[0] * e2[1] - e1[1] * e2[0];
        const float area = 0.5f * std::sqrt(cy * cy + cx * cx + cz * cz);
        static_cast<void>(_box.AddTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                           n[0], n[1], n[2], area));
    }

private:
    QELVizVoxelBox& _box;
};

} // namespace

bool RunBoxPass(QELRep& scene, const QELMathPointf& center, float halfSize, float minHalfSize,
                QELHXBContainer& root, BoxPassResult& result, std::string& error)
{
    QELVizVoxelBox box(center, halfSize, minHalfSize);
    BoxFeeder feeder(box);
    const QELSupport support(100, 100, nullptr);
    TriangleCapture capture(support, feeder);
    scene.Draw(capture, 1);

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
        // A fresh streamer for each level: its contents are dropped, and only the returned node
        // count is kept, to size the array below.
        QELStreamer counter;
        const unsigned int nodes = box.StreamLevel(counter, static_cast<int>(level), 0);
        std::vector<unsigned short>& normals = result.normals[level];
        // Must come before GetNormalLevel, which gets a bare pointer and no array size.
        normals.assign(nodes, 0);
        int count = 0;
        box.GetNormalLevel(static_cast<int>(level), 0, normals.data(), count);
    }
    // Tested only after the levels are read, so on this failure result.normals is already filled;
    // callers must go by the return value.
    if (child->GetStreamer()->IsFailed())
    {
        error = "out of memory while streaming the box";
        return false;
    }
    return true;
}
