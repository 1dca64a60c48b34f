// The voxel render's test helpers on top of the platform ones: a voxel render
// that records the triangles its triangulation produces, optionally passing them
// on to its tree.
#pragma once

#include "PlatformRenderTestSupport.h"

#include "QELGraphicAttributeSet.h"
#include "QELVizVoxelRender.h"

#include <array>
#include <string>
#include <vector>

namespace RenderTest
{

struct CapturedTriangle
{
    std::array<float, 9> vertices;
    std::array<float, 3> normal;
    QELGraphicAttributeSet attributes;
};

// Vertex numbers and normal source of a triangle over a Numbered tessellation
// drawn with an identity stack: {v0, v1, v2, vertex whose normal it carries}.
using NumberedTriangle = std::array<int, 4>;

inline NumberedTriangle Numbers(const CapturedTriangle& c)
{
    return {static_cast<int>(c.vertices[0]), static_cast<int>(c.vertices[3]),
            static_cast<int>(c.vertices[6]), static_cast<int>(c.normal[0]) - 100};
}

inline std::vector<NumberedTriangle> Numbers(const std::vector<CapturedTriangle>& captured)
{
    std::vector<NumberedTriangle> numbers;
    numbers.reserve(captured.size());
    for (const CapturedTriangle& c : captured)
    {
        numbers.push_back(Numbers(c));
    }
    return numbers;
}

// Voxel render whose captured triangles are recorded instead of (or as well
// as) reaching the tree; exposes the protected triangulation entry points.
class RecordingRender : public QELVizVoxelRender
{
public:
    explicit RecordingRender(std::vector<std::string>* log = nullptr, bool forwardToTree = false)
        : RecordingRender(QELMathPointf(0.0f, 0.0f, 0.0f), QELMathPointf(100.0f, 100.0f, 100.0f),
                          log, forwardToTree)
    {
    }
    RecordingRender(QELMathPointf min, QELMathPointf max, std::vector<std::string>* log,
                    bool forwardToTree)
        : QELVizVoxelRender(Support(), min, max), _log(log), _forwardToTree(forwardToTree)
    {
    }

    using QELVizVoxelRender::OptimizeVoxelTree;
    using QELVizVoxelRender::PartTesselation;
    using QELVizVoxelRender::TriangleNormal;

    std::vector<CapturedTriangle> captured;

protected:
    void AddTriangle(float x0, float y0, float z0, float x1, float y1, float z1, float x2, float y2,
                     float z2, float nx, float ny, float nz,
                     const QELGraphicAttributeSet& attributes) override
    {
        captured.push_back({{x0, y0, z0, x1, y1, z1, x2, y2, z2}, {nx, ny, nz}, attributes});
        if (_log != nullptr)
        {
            _log->push_back("triangle");
        }
        if (_forwardToTree)
        {
            QELVizVoxelRender::AddTriangle(x0, y0, z0, x1, y1, z1, x2, y2, z2, nx, ny, nz,
                                           attributes);
        }
    }

private:
    std::vector<std::string>* _log;
    bool _forwardToTree;
};

} // namespace RenderTest
