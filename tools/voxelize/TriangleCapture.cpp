// Separate triangles first, then strips (no vertex swap at odd positions), then
// fans around their first index; runs shorter than three give nothing but
// still move the cursor. Arrays handed out as copies are returned with Clear.
#include "TriangleCapture.h"

#include "QEL3DBoundingGP.h"

// Both references must refer to objects that exist before the drawing starts, since each captured
// triangle goes straight to the sink.
TriangleCapture::TriangleCapture(const QELSupport& support, TriangleSink& sink)
    : QELRender(support), _sink(sink)
{
}

void TriangleCapture::Draw3DFace(QEL3DFaceGP& face)
{
    // Planar faces arrive here too, through the cast in Draw3DPlanarFace.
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
    _stack.push_back(matrix);
    // Returning this same object keeps nested drawing on it, so nested primitives see the pushed
    // matrix.
    return this;
}

void TriangleCapture::PopMatrix(QELRender*)
{
    // An unmatched pop is ignored, because pop_back on an empty vector is undefined.
    if (!_stack.empty())
    {
        _stack.pop_back();
    }
}

void TriangleCapture::Capture(QEL3DBoundingGP& primitive)
{
    QEL4x4Matrix world;
    // With A pushed before B, this multiplies by B first and then by A. Matrix products do not
    // commute, so the direction of the walk matters.
    for (auto it = _stack.rbegin(); it != _stack.rend(); ++it)
    {
        world *= *it;
    }

    int allocated = 0, nbVertexFloats = 0, nbNormalFloats = 0, nbTriangles = 0, nbStrips = 0,
        nbFans = 0;
    float* vertices = nullptr;
    float* normals = nullptr;
    int* triangles = nullptr;
    int* strips = nullptr;
    int* stripLengths = nullptr;
    int* fans = nullptr;
    int* fanLengths = nullptr;
    primitive.GetTessellationArrays(&allocated, &vertices, &nbVertexFloats, &normals,
                                    &nbNormalFloats, &triangles, &nbTriangles, &strips, &nbStrips,
                                    &stripLengths, &fans, &nbFans, &fanLengths);
    const bool singleNormal = nbNormalFloats == 3;
    const auto emit = [&](int a, int b, int c)
    {
        float v[9];
        const int offsets[3] = {a, b, c};
        for (std::size_t i = 0; i < 3; ++i)
        {
            // Indices are offsets into the float array, not vertex numbers: 6 means the floats 6,
            // 7 and 8, the third vertex.
            const float* p = vertices + offsets[i];
            const QELMathPointf mapped = world.Map(p[0], p[1], p[2]);
            v[3 * i] = mapped.x;
            v[3 * i + 1] = mapped.y;
            v[3 * i + 2] = mapped.z;
        }
        // One normal serves the whole primitive when only three floats came back; otherwise the
        // first corner's offset picks the triangle's normal.
        const float* n = singleNormal ? normals : normals + a;
        const float normal[3] = {n[0], n[1], n[2]};
        _sink.Triangle(v, normal);
    };
    // The wide counter keeps 3 * t from overflowing int on large meshes.
    for (std::ptrdiff_t t = 0; t < nbTriangles; ++t)
    {
        emit(triangles[3 * t], triangles[3 * t + 1], triangles[3 * t + 2]);
    }
    // s is where strip j starts in the shared index array: after a strip of 4, the next starts at
    // 4, and with length 5 it gives (4,5,6), (5,6,7), (6,7,8).
    for (int j = 0, s = 0; j < nbStrips; s += stripLengths[j], ++j)
    {
        for (int k = 0; k + 2 < stripLengths[j]; ++k)
        {
            emit(strips[s + k], strips[s + k + 1], strips[s + k + 2]);
        }
    }
    for (int j = 0, f = 0; j < nbFans; f += fanLengths[j], ++j)
    {
        for (int k = 0; k + 2 < fanLengths[j]; ++k)
        {
            emit(fans[f], fans[f + k + 1], fans[f + k + 2]);
        }
    }
    // This has to follow the last emit, which still reads these arrays.
    if (allocated != 0)
    {
        primitive.Clear(&allocated, &vertices, &nbVertexFloats, &normals, &nbNormalFloats,
                        &triangles, &nbTriangles, &strips, &nbStrips, &stripLengths, &fans, &nbFans,
                        &fanLengths);
    }
}
