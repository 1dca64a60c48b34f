// Builders and recorders shared by the render tests: a tessellation whose
// vertex i sits at (i, 10 + i, 20 + i) with per-vertex normal (100 + i, 0, 0),
// so a captured triangle names its vertices and normal source by number; a
// voxel render that records the triangles its triangulation produces; and an
// event log that puts tessellation requests, triangles and Clear in order.
#pragma once

#include "QEL3DBoundingGP.h"
#include "QELGraphicAttributeSet.h"
#include "QELRender.h"
#include "QELSupport.h"
#include "QELVizVoxelRender.h"

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace RenderTest
{

inline QELSupport Support()
{
    return QELSupport(100, 100, nullptr);
}

inline QEL4x4Matrix Translation(float tx, float ty, float tz)
{
    return QEL4x4Matrix::Translation(tx, ty, tz);
}

// A quarter turn about z: (1, 0, 0) goes to (0, 1, 0).
inline QEL4x4Matrix QuarterTurnZ()
{
    QEL4x4Matrix r;
    r[0] = 0.0f;
    r[1] = 1.0f;
    r[4] = -1.0f;
    r[5] = 0.0f;
    return r;
}

// Vertex numbers to index offsets (3 floats per vertex).
inline std::vector<int> Offsets(const std::vector<int>& vertexNumbers)
{
    std::vector<int> offsets;
    offsets.reserve(vertexNumbers.size());
    for (const int v : vertexNumbers)
    {
        offsets.push_back(3 * v);
    }
    return offsets;
}

// `nbVertices` numbered vertices with per-vertex normals and the given lists
// (vertex numbers, not offsets).
inline QELTessellation Numbered(int nbVertices, const std::vector<int>& triangles,
                                const std::vector<int>& strips = {},
                                const std::vector<int>& stripLengths = {},
                                const std::vector<int>& fans = {},
                                const std::vector<int>& fanLengths = {})
{
    QELTessellation t;
    for (int i = 0; i < nbVertices; ++i)
    {
        const float f = static_cast<float>(i);
        t.vertices.insert(t.vertices.end(), {f, 10.0f + f, 20.0f + f});
        t.normals.insert(t.normals.end(), {100.0f + f, 0.0f, 0.0f});
    }
    t.triangles = Offsets(triangles);
    t.strips = Offsets(strips);
    t.stripLengths = stripLengths;
    t.fans = Offsets(fans);
    t.fanLengths = fanLengths;
    return t;
}

// The unit right triangle in the z = 0 plane with one normal (0, 0, 1).
inline QELTessellation UnitTriangle()
{
    QELTessellation t;
    t.vertices = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    t.normals = {0.0f, 0.0f, 1.0f};
    t.triangles = {0, 3, 6};
    return t;
}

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

// A primitive of kind Kind that logs its tessellation requests and Clear calls.
template <class Kind> class LoggingPrimitive : public Kind
{
public:
    LoggingPrimitive(QELTessellation t, QEL3DBoundingGP::Ownership ownership,
                     std::vector<std::string>* log)
        : Kind(std::move(t), ownership), _log(log)
    {
    }

    void GetTessellationArrays(int* allocated, float** vertices, int* verticesSize, float** normals,
                               int* normalsSize, int** triangles, int* nbTriangles, int** strips,
                               int* nbStrips, int** stripLengths, int** fans, int* nbFans,
                               int** fanLengths) override
    {
        _log->push_back("request");
        Kind::GetTessellationArrays(allocated, vertices, verticesSize, normals, normalsSize,
                                    triangles, nbTriangles, strips, nbStrips, stripLengths, fans,
                                    nbFans, fanLengths);
    }
    void Clear(int* allocated, float** vertices, int* verticesSize, float** normals,
               int* normalsSize, int** triangles, int* nbTriangles, int** strips, int* nbStrips,
               int** stripLengths, int** fans, int* nbFans, int** fanLengths) override
    {
        _log->push_back("clear");
        Kind::Clear(allocated, vertices, verticesSize, normals, normalsSize, triangles, nbTriangles,
                    strips, nbStrips, stripLengths, fans, nbFans, fanLengths);
    }

private:
    std::vector<std::string>* _log;
};

// A plain render that records, in order, every call a representation makes:
// draws by kind, pushes (with the translation they carry) and pops (with
// whether they got back what the push returned).
class CallRecordingRender : public QELRender
{
public:
    CallRecordingRender() : QELRender(Support()) {}
    void Draw3DFace(QEL3DFaceGP&) override { calls.push_back("face"); }
    void Draw3DPlanarFace(QEL3DPlanarFaceGP&) override { calls.push_back("planar"); }
    void Draw3DCylinder(QEL3DCylinderGP&, int mode) override
    {
        calls.push_back("cylinder " + std::to_string(mode));
    }
    void Draw3DCurvedPipe(QEL3DCurvedPipeGP&) override { calls.push_back("pipe"); }
    using QELRender::PushMatrix;
    QELRender* PushMatrix(QEL4x4Matrix& m) override
    {
        calls.push_back("push " + std::to_string(static_cast<int>(m[12])));
        return &pushToken;
    }
    void PopMatrix(QELRender* pushed) override
    {
        calls.push_back(pushed == &pushToken ? "pop" : "pop of something never pushed");
    }

    std::vector<std::string> calls;
    QELRender pushToken{Support()}; // what every push returns, distinct from this render
};

} // namespace RenderTest
