// QEL3DBoundingBoxRender: the box of every point a drawn primitive's triangles
// reach, mapped exactly as the voxel render maps it (same stack, same order of
// in-place products, same QEL4x4Matrix::Map), so the voxel tree built on this
// box contains every captured vertex.
//
// Out of memory on a push: the push is dropped and counted, later pushes are
// dropped until it is popped, and primitives drawn meanwhile are not measured.
#include "QEL3DBoundingBoxRender.h"

#include "QEL3DBoundingGP.h"

#include <climits>
#include <cmath>
#include <new>

namespace
{

struct TessellationArrays
{
    int allocated = 0;
    float* vertices = nullptr;
    int verticesSize = 0;
    float* normals = nullptr;
    int normalsSize = 0;
    int* triangles = nullptr;
    int nbTriangles = 0;
    int* strips = nullptr;
    int nbStrips = 0;
    int* stripLengths = nullptr;
    int* fans = nullptr;
    int nbFans = 0;
    int* fanLengths = nullptr;
};

// Offsets of runs of three or more; shorter runs reach no triangle.
template <class Visit>
void ForEachRunOffset(const int* offsets, int nbRuns, const int* lengths, Visit& visit)
{
    for (int j = 0; j < nbRuns; ++j)
    {
        const int length = lengths[j];
        if (length >= 3)
        {
            for (int i = 0; i < length; ++i)
            {
                visit(offsets[i]);
            }
        }
        offsets += length;
    }
}

// Every vertex offset some triangle uses, as often as the lists name it.
template <class Visit> void ForEachReachedOffset(const TessellationArrays& a, Visit&& visit)
{
    for (int i = 0; i < 3 * a.nbTriangles; ++i)
    {
        visit(a.triangles[i]);
    }
    ForEachRunOffset(a.strips, a.nbStrips, a.stripLengths, visit);
    ForEachRunOffset(a.fans, a.nbFans, a.fanLengths, visit);
}

bool IsFinite(const QELMathPointf& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace

QEL3DBoundingBoxRender::QEL3DBoundingBoxRender(const QELSupport& support,
                                               const QELMathTransformation& transformation)
    : QELRender(support)
{
    if (!PushCopy(transformation.GetMatrix()))
    {
        ++_droppedPushes;
    }
}

QEL3DBoundingBoxRender::~QEL3DBoundingBoxRender()
{
    for (int i = 0; i < _stackDepth; ++i)
    {
        delete _matrixStack[i];
    }
    delete[] _matrixStack;
}

bool QEL3DBoundingBoxRender::PushCopy(const QEL4x4Matrix& matrix)
{
    QEL4x4Matrix* copy = new (std::nothrow) QEL4x4Matrix;
    if (copy == nullptr)
    {
        return false;
    }
    *copy = matrix;
    if (_stackDepth == _stackCapacity)
    {
        const int grownCapacity =
            _stackCapacity == 0 ? 1 : (_stackCapacity <= INT_MAX / 2 ? 2 * _stackCapacity : 0);
        QEL4x4Matrix** grown =
            grownCapacity == 0 ? nullptr : new (std::nothrow) QEL4x4Matrix*[grownCapacity];
        if (grown == nullptr)
        {
            delete copy;
            return false;
        }
        for (int i = 0; i < _stackDepth; ++i)
        {
            grown[i] = _matrixStack[i];
        }
        delete[] _matrixStack;
        _matrixStack = grown;
        _stackCapacity = grownCapacity;
    }
    _matrixStack[_stackDepth++] = copy;
    return true;
}

QELRender* QEL3DBoundingBoxRender::PushMatrix(QEL4x4Matrix& matrix)
{
    if (_droppedPushes > 0 || !PushCopy(matrix))
    {
        ++_droppedPushes;
    }
    return this;
}

void QEL3DBoundingBoxRender::PopMatrix(QELRender*)
{
    if (_droppedPushes > 0)
    {
        --_droppedPushes;
        return;
    }
    // The transformation's matrix stays at the bottom: an unpaired pop cannot remove it.
    if (_stackDepth <= 1)
    {
        return;
    }
    delete _matrixStack[--_stackDepth];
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

void QEL3DBoundingBoxRender::AddPoint(const QELMathPointf& point)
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
    if (_droppedPushes > 0 || _stackDepth == 0)
    {
        return;
    }

    QEL4x4Matrix world;
    for (int i = _stackDepth - 1; i >= 0; --i)
    {
        world *= *_matrixStack[i];
    }

    TessellationArrays a;
    primitive.GetTessellationArrays(
        &a.allocated, &a.vertices, &a.verticesSize, &a.normals, &a.normalsSize, &a.triangles,
        &a.nbTriangles, &a.strips, &a.nbStrips, &a.stripLengths, &a.fans, &a.nbFans, &a.fanLengths);
    const float* vertices = a.vertices;
    ForEachReachedOffset(
        a, [&](int offset)
        { AddPoint(world.Map(vertices[offset], vertices[offset + 1], vertices[offset + 2])); });
    if (a.allocated != 0)
    {
        primitive.Clear(&a.allocated, &a.vertices, &a.verticesSize, &a.normals, &a.normalsSize,
                        &a.triangles, &a.nbTriangles, &a.strips, &a.nbStrips, &a.stripLengths,
                        &a.fans, &a.nbFans, &a.fanLengths);
    }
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
