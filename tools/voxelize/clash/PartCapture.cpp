/*
 * Draws the scene once and sorts its triangles by the node they are drawn for. EnterPart selects a
 * node's list, Triangle appends to the selected list, and CapturePartTriangles then moves the
 * non-empty lists out in node order.
 */
#include "clash/PartCapture.h"

#include "base/Failure.h"
#include "scene/SceneRep.h"
#include "scene/TriangleCapture.h"

#include "QELRep.h"
#include "QELSupport.h"

namespace
{

// The sink first, so it is built before the capture that holds it.
class PartSink : public TriangleSink
{
public:
    explicit PartSink(std::size_t nodeCount) : byNode(nodeCount) {}

    void Triangle(const float vertices[9], const float /*normal*/[3]) override
    {
        if (current != nullptr)
        {
            current->insert(current->end(), vertices, vertices + 9);
        }
    }

    std::vector<std::vector<float>> byNode;
    std::vector<float>* current = nullptr;
};

class PartCapture final : private PartSink, public TriangleCapture, public PartRender
{
public:
    PartCapture(const QELSupport& support, std::size_t nodeCount)
        : PartSink(nodeCount), TriangleCapture(support, static_cast<PartSink&>(*this))
    {
    }

    void EnterPart(std::int32_t node) override
    {
        const bool named = node >= 0 && static_cast<std::size_t>(node) < byNode.size();
        // A node out of range, such as -1, selects no list, so its triangles are dropped until the
        // next valid node. The pointer stays valid because `byNode` is never resized after
        // construction.
        current = named ? &byNode[static_cast<std::size_t>(node)] : nullptr;
    }

    std::vector<std::vector<float>>& ByNode() { return byNode; }
};

} // namespace

PartTriangles CapturePartTriangles(QELRep& scene, std::size_t nodeCount)
{
    const QELSupport support(100, 100, nullptr);
    PartCapture capture(support, nodeCount);
    scene.Draw(capture, 1);
    if (capture.GetNbLostPushes() != 0)
    {
        FailOutOfMemory();
    }
    PartTriangles parts;
    std::vector<std::vector<float>>& byNode = capture.ByNode();
    for (std::size_t node = 0; node < byNode.size(); ++node)
    {
        if (!byNode[node].empty())
        {
            // Both vectors grow together, so entry i of each describes the same part; parts are
            // therefore numbered without gaps though nodes may be skipped.
            parts.nodes.push_back(static_cast<std::int32_t>(node));
            parts.vertices.push_back(std::move(byNode[node]));
        }
    }
    return parts;
}
