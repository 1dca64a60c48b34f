// QELVizVoxelRender: the four face-like draws and the triangulation that turns
// one primitive's tessellation into world-space triangles for the tree.
//
// Indices are offsets in floats (3 * vertex number), for vertices and for
// per-vertex normals alike. The stack is composed once per primitive, top
// (innermost) first; normals pass untransformed. Strip triangles keep the
// order S[n], S[n+1], S[n+2] at every position: nothing is swapped.
#include "QELVizVoxelRender.h"

#include "QEL3DBoundingGP.h"
#include "QELVizVoxelTree.h"

namespace
{

// The thirteen locations of one GetTessellationArrays / Clear exchange, in
// their order. Counts start at 0 so a primitive that writes none draws nothing.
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

void RequestArrays(QEL3DBoundingGP& primitive, TessellationArrays& a)
{
    primitive.GetTessellationArrays(
        &a.allocated, &a.vertices, &a.verticesSize, &a.normals, &a.normalsSize, &a.triangles,
        &a.nbTriangles, &a.strips, &a.nbStrips, &a.stripLengths, &a.fans, &a.nbFans, &a.fanLengths);
}

void ReturnArrays(QEL3DBoundingGP& primitive, TessellationArrays& a)
{
    primitive.Clear(&a.allocated, &a.vertices, &a.verticesSize, &a.normals, &a.normalsSize,
                    &a.triangles, &a.nbTriangles, &a.strips, &a.nbStrips, &a.stripLengths, &a.fans,
                    &a.nbFans, &a.fanLengths);
}

QEL4x4Matrix ComposeStack(QEL4x4Matrix* const* stack, int depth)
{
    QEL4x4Matrix world;
    for (int i = depth - 1; i >= 0; --i)
    {
        world *= *stack[i];
    }
    return world;
}

// Calls emit(first, second, third) with vertex offsets for every triangle:
// separate triangles, then strips, then fans, each in order. A run shorter
// than three gives nothing, but its cursor still moves past its indices.
template <class Emit> void ForEachTriangle(const TessellationArrays& a, Emit&& emit)
{
    const int* corners = a.triangles;
    for (int t = 0; t < a.nbTriangles; ++t, corners += 3)
    {
        emit(corners[0], corners[1], corners[2]);
    }

    const int* strip = a.strips;
    for (int j = 0; j < a.nbStrips; ++j)
    {
        const int length = a.stripLengths[j];
        for (int n = 0; n + 2 < length; ++n)
        {
            emit(strip[n], strip[n + 1], strip[n + 2]);
        }
        strip += length;
    }

    const int* fan = a.fans;
    for (int j = 0; j < a.nbFans; ++j)
    {
        const int length = a.fanLengths[j];
        for (int k = 0; k + 2 < length; ++k)
        {
            emit(fan[0], fan[k + 1], fan[k + 2]);
        }
        fan += length;
    }
}

} // namespace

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
    if (primitive == nullptr || _droppedPushes > 0)
    {
        return;
    }

    const QEL4x4Matrix world = ComposeStack(_matrixStack, _stackDepth);
    TessellationArrays a;
    RequestArrays(*primitive, a);

    const float* vertices = a.vertices;
    const float* normals = a.normals;
    const bool singleNormal = a.normalsSize == 3;
    ForEachTriangle(a,
                    [&](int first, int second, int third)
                    {
                        const int normalAt = singleNormal ? 0 : first;
                        const QELMathPointf p0 =
                            world.Map(vertices[first], vertices[first + 1], vertices[first + 2]);
                        const QELMathPointf p1 =
                            world.Map(vertices[second], vertices[second + 1], vertices[second + 2]);
                        const QELMathPointf p2 =
                            world.Map(vertices[third], vertices[third + 1], vertices[third + 2]);
                        QELGraphicAttributeSet attributes = GetCurrentAttributeSet();
                        attributes.SetColor(255);
                        attributes.SetWord1(static_cast<std::uint32_t>(_foregroundRGBA));
                        AddTriangle(p0.x, p0.y, p0.z, p1.x, p1.y, p1.z, p2.x, p2.y, p2.z,
                                    normals[normalAt], normals[normalAt + 1], normals[normalAt + 2],
                                    attributes);
                    });

    if (a.allocated != 0)
    {
        ReturnArrays(*primitive, a);
    }
}
