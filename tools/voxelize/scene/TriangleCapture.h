// TriangleCapture: a render that hands every triangle drawn into it, in world
// space, to a sink. It maps primitives exactly as the voxel render does (the
// stack composed from the top down with *=, QEL4x4Matrix::Map, the normal of
// the first vertex or the single normal, untransformed), so the box pass and the
// partitioned pass see the same triangles as the component's tree, bit for bit
// and in the same order.
#pragma once

#include "QEL4x4Matrix.h"
#include "QELMatrixStack.h"
#include "QELRender.h"

class QEL3DBoundingGP;
struct QELTessellationArrays;

class TriangleSink
{
public:
    virtual ~TriangleSink() = default;
    // Vertices x0, y0, z0, x1, ..., z2 and the triangle's normal.
    virtual void Triangle(const float vertices[9], const float normal[3]) = 0;
    // A whole primitive's tessellation and the map into world space, offered before its
    // triangles are walked: true when the sink takes every triangle itself, as the walk would
    // have handed them over (lent arrays stay valid after the draw).
    virtual bool Primitive(const QELTessellationArrays& /*arrays*/, const QEL4x4Matrix& /*world*/)
    {
        return false;
    }
};

class TriangleCapture : public QELRender
{
public:
    TriangleCapture(const QELSupport& support, TriangleSink& sink);

    void Draw3DFace(QEL3DFaceGP& face) override;
    void Draw3DPlanarFace(QEL3DPlanarFaceGP& face) override;
    void Draw3DCylinder(QEL3DCylinderGP& cylinder, int mode) override;
    void Draw3DCurvedPipe(QEL3DCurvedPipeGP& pipe) override;
    QELRender* PushMatrix(QEL4x4Matrix& matrix) override;
    using QELRender::PushMatrix; // the 3x3 form keeps the base's behaviour
    void PopMatrix(QELRender* pushed) override;

    // Pushes ever dropped for want of memory: the primitives drawn under them were skipped.
    int GetNbLostPushes() const { return _stack.GetNbLostPushes(); }

private:
    void Capture(QEL3DBoundingGP& primitive);

    TriangleSink& _sink;
    QELMatrixStack _stack;
};
