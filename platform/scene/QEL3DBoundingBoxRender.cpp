// QEL3DBoundingBoxRender: the box of every point a drawn primitive's triangles
// reach, mapped exactly as the voxel render maps it (the same QELMatrixStack
// composition, the same triangle walk, the same QEL4x4Matrix::Map), so the
// voxel tree built on this box contains every captured vertex.
//
// Out of memory on a push: the push is dropped and counted, later pushes are
// dropped until it is popped, and primitives drawn meanwhile are not measured.
#include "QEL3DBoundingBoxRender.h"

#include "QEL3DBoundingGP.h"

#include <cmath>

namespace
{

bool IsFinite(const QELMathPointf& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace

QEL3DBoundingBoxRender::QEL3DBoundingBoxRender(const QELSupport& support,
                                               const QELMathTransformation& transformation)
    : QELRender(support)
{
    _matrixStack.Push(transformation.GetMatrix());
}

QEL3DBoundingBoxRender::~QEL3DBoundingBoxRender() = default;

QELRender* QEL3DBoundingBoxRender::PushMatrix(QEL4x4Matrix& matrix)
{
    _matrixStack.Push(matrix);
    return this;
}

void QEL3DBoundingBoxRender::PopMatrix(QELRender*)
{
    _matrixStack.Pop();
}

void QEL3DBoundingBoxRender::Draw3DFace(QEL3DFaceGP& face)
{
    Measure(face);
}

void QEL3DBoundingBoxRender::Draw3DPlanarFace(QEL3DPlanarFaceGP& face)
{
    Draw3DFace(face);
}

void QEL3DBoundingBoxRender::Draw3DCylinder(QEL3DCylinderGP& cylinder, int)
{
    Measure(cylinder);
}

void QEL3DBoundingBoxRender::Draw3DCurvedPipe(QEL3DCurvedPipeGP& pipe)
{
    Measure(pipe);
}

// Inline so that Measure's loop takes it in place: an exported member is otherwise called
// through the library's symbol table, once per vertex.
inline void QEL3DBoundingBoxRender::AddPoint(const QELMathPointf& point)
{
    if (!IsFinite(point))
    {
        return;
    }
    if (_hasBox == 0)
    {
        _min = point;
        _max = point;
        _hasBox = 1;
        return;
    }
    for (int axis = 0; axis < 3; ++axis)
    {
        if (point[axis] < _min[axis])
        {
            _min[axis] = point[axis];
        }
        if (point[axis] > _max[axis])
        {
            _max[axis] = point[axis];
        }
    }
}

void QEL3DBoundingBoxRender::Measure(QEL3DBoundingGP& primitive)
{
    // An empty stack means the transformation itself could not be stacked.
    if (!_matrixStack.IsComplete() || _matrixStack.GetDepth() == 0)
    {
        return;
    }

    const QEL4x4Matrix world = _matrixStack.Compose();
    QELTessellationArrays a;
    a.Request(primitive);
    const float* vertices = a.vertices;
    const auto addCorner = [&](int offset)
    { AddPoint(world.Map(vertices[offset], vertices[offset + 1], vertices[offset + 2])); };
    QELForEachTriangle(a,
                       [&](int first, int second, int third)
                       {
                           addCorner(first);
                           addCorner(second);
                           addCorner(third);
                       });
    a.Return(primitive);
}

long QEL3DBoundingBoxRender::GetBoundingBox(QELMathPointf& min, QELMathPointf& max) const
{
    if (_hasBox == 0)
    {
        return 0;
    }
    min = _min;
    max = _max;
    return 1;
}
