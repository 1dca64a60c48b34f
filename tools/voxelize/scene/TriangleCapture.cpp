// The capture walks a primitive's tessellation with the platform's own triangle
// walk (QELForEachTriangle) and composes the platform's QELMatrixStack, the two
// pieces the voxel render uses, so both see the same triangles.
#include "scene/TriangleCapture.h"

#include "QEL3DBoundingGP.h"

TriangleCapture::TriangleCapture(const QELSupport& support, TriangleSink& sink)
    : QELRender(support), _sink(sink)
{
}

void TriangleCapture::Draw3DFace(QEL3DFaceGP& face)
{
    Capture(face);
}

void TriangleCapture::Draw3DPlanarFace(QEL3DPlanarFaceGP& face)
{
    Draw3DFace(static_cast<QEL3DFaceGP&>(face));
}

void TriangleCapture::Draw3DCylinder(QEL3DCylinderGP& cylinder, int)
{
    Capture(cylinder);
}

void TriangleCapture::Draw3DCurvedPipe(QEL3DCurvedPipeGP& pipe)
{
    Capture(pipe);
}

QELRender* TriangleCapture::PushMatrix(QEL4x4Matrix& matrix)
{
    _stack.Push(matrix);
    return this;
}

void TriangleCapture::PopMatrix(QELRender*)
{
    _stack.Pop();
}

void TriangleCapture::Capture(QEL3DBoundingGP& primitive)
{
    // As the voxel render: while a push is missing the frame is unknown.
    if (!_stack.IsComplete())
    {
        return;
    }
    const QEL4x4Matrix world = _stack.Compose();
    QELTessellationArrays a;
    a.Request(primitive);
    if (_sink.Primitive(a, world))
    {
        a.Return(primitive);
        return;
    }
    const bool singleNormal = a.normalsSize == 3;
    QELForEachTriangle(a,
                       [&](int first, int second, int third)
                       {
                           float v[9];
                           const int offsets[3] = {first, second, third};
                           for (std::size_t i = 0; i < 3; ++i)
                           {
                               const float* p = a.vertices + offsets[i];
                               const QELMathPointf mapped = world.Map(p[0], p[1], p[2]);
                               v[3 * i] = mapped.x;
                               v[3 * i + 1] = mapped.y;
                               v[3 * i + 2] = mapped.z;
                           }
                           const float* n = singleNormal ? a.normals : a.normals + first;
                           const float normal[3] = {n[0], n[1], n[2]};
                           _sink.Triangle(v, normal);
                       });
    a.Return(primitive);
}
