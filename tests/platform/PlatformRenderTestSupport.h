// Builders and recorders shared by the tests of the platform's render pieces and
// by the voxel render's tests: a tessellation whose vertex i sits at
// (i, 10 + i, 20 + i) with per-vertex normal (100 + i, 0, 0), so a triangle names
// its vertices and normal source by number; scene-graph builders; a primitive
// that logs its tessellation requests; a render that records every call; and a
// bounding-box measure.
#pragma once

#include "QEL3DBoundingBoxRender.h"
#include "QEL3DBoundingGP.h"
#include "QELGroupRep.h"
#include "QELMathTransformation.h"
#include "QELPrimitiveRep.h"
#include "QELRender.h"
#include "QELSupport.h"

#include <gtest/gtest.h>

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

// What a bounding-box render answered: GetBoundingBox's result and the corners.
struct MeasuredBox
{
    long written;
    QELMathPointf min, max;
};

// The box a bounding-box render measures of `rep`. Corners start at a marker so a test sees whether
// they were written.
inline MeasuredBox Measure(QELRep& rep,
                           const QELMathTransformation& transformation = QELMathTransformation())
{
    QELSupport support = Support();
    QEL3DBoundingBoxRender render(support, transformation);
    rep.Draw(render, 1);
    MeasuredBox box{0, QELMathPointf(-7, -7, -7), QELMathPointf(-7, -7, -7)};
    box.written = render.GetBoundingBox(box.min, box.max);
    return box;
}

inline void ExpectCorners(const MeasuredBox& box, QELMathPointf min, QELMathPointf max)
{
    EXPECT_EQ(box.written, 1);
    for (int axis = 0; axis < 3; ++axis)
    {
        EXPECT_EQ(box.min[axis], min[axis]) << "min, axis " << axis;
        EXPECT_EQ(box.max[axis], max[axis]) << "max, axis " << axis;
    }
}

inline QELPrimitiveRep* Leaf(QEL3DBoundingGP* primitive)
{
    auto* leaf = new QELPrimitiveRep;
    EXPECT_EQ(leaf->AddPrimitive(primitive), 1);
    return leaf;
}

inline QELGroupRep* Group(const QEL4x4Matrix& matrix, QELRep* child)
{
    auto* group = new QELGroupRep(matrix);
    EXPECT_EQ(group->AddChild(child), 1);
    return group;
}

} // namespace RenderTest
