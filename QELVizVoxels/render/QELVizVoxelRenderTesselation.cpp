// QELVizVoxelRender: the four face-like draws and the triangulation that turns
// one primitive's tessellation into world-space triangles for the tree.
//
// Indices are offsets in floats (3 * vertex number), for vertices and for
// per-vertex normals alike. The stack is composed once per primitive, top
// (innermost) first; normals pass untransformed. The platform's triangle walk
// (QELForEachTriangle) is the one its bounding-box render measures with.
#include "QELVizVoxelRender.h"

#include "QEL3DBoundingGP.h"
#include "QELVizVoxelTree.h"

void QELVizVoxelRender::Draw3DFace(QEL3DFaceGP& face)
{
    PartTesselation(&face);
}

void QELVizVoxelRender::Draw3DPlanarFace(QEL3DPlanarFaceGP& face)
{
    Draw3DFace(face);
}

void QELVizVoxelRender::Draw3DCylinder(QEL3DCylinderGP& cylinder, int)
{
    PartTesselation(&cylinder);
}

void QELVizVoxelRender::Draw3DCurvedPipe(QEL3DCurvedPipeGP& pipe)
{
    PartTesselation(&pipe);
}

void QELVizVoxelRender::AddTriangle(float x0, float y0, float z0, float x1, float y1, float z1,
                                    float x2, float y2, float z2, float nx, float ny, float nz,
                                    const QELGraphicAttributeSet& attributes)
{
    if (_voxelTree != nullptr)
    {
        _voxelTree->AddTriangle(x0, y0, z0, x1, y1, z1, x2, y2, z2, nx, ny, nz, attributes);
    }
}

void QELVizVoxelRender::PartTesselation(QEL3DBoundingGP* primitive)
{
    // While a push is missing the frame is unknown; better no triangle than a misplaced one.
    if (primitive == nullptr || !_matrixStack.IsComplete())
    {
        return;
    }

    const QEL4x4Matrix world = _matrixStack.Compose();
    QELTessellationArrays a;
    a.Request(*primitive);

    const float* vertices = a.vertices;
    const float* normals = a.normals;
    const bool singleNormal = a.normalsSize == 3;
    // Every triangle of the primitive carries the same attributes.
    QELGraphicAttributeSet attributes = GetCurrentAttributeSet();
    attributes.SetColor(255);
    attributes.SetWord1(static_cast<std::uint32_t>(_foregroundRGBA));
    QELForEachTriangle(
        a,
        [&](int first, int second, int third)
        {
            const int normalAt = singleNormal ? 0 : first;
            const QELMathPointf p0 =
                world.Map(vertices[first], vertices[first + 1], vertices[first + 2]);
            const QELMathPointf p1 =
                world.Map(vertices[second], vertices[second + 1], vertices[second + 2]);
            const QELMathPointf p2 =
                world.Map(vertices[third], vertices[third + 1], vertices[third + 2]);
            AddTriangle(p0.x, p0.y, p0.z, p1.x, p1.y, p1.z, p2.x, p2.y, p2.z, normals[normalAt],
                        normals[normalAt + 1], normals[normalAt + 2], attributes);
        });

    a.Return(*primitive);
}
