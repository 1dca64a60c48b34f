// The cross product of the two edges from the first corner, divided by its
// length in single precision; a degenerate triangle gets no direction (0). The
// normals are made a block of triangles at a time, which the compiler turns into
// the same operations on several triangles at once.
#include "scene/FaceNormals.h"

#include "base/Prefault.h"
#include "scene/SceneData.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

// Triangles whose normals are made together; their corners stay in the cache.
constexpr std::size_t kBlock = 256;

float NormalComponent(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

// A component of the unit normal: zero for no length or a quotient that is not finite.
// Both sides are worked out and one kept, so a block of them needs no branch.
inline float UnitComponent(float component, float length)
{
    const float quotient = component / length;
    const bool kept = (length > 0.0f) & (std::fabs(quotient) <= FLT_MAX);
    return kept ? quotient : 0.0f;
}

// The one definition of the arithmetic, for a lone triangle and for a block.
inline void Winding(const float a[3], const float b[3], const float c[3], float n[3])
{
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const float x = u[1] * v[2] - u[2] * v[1];
    const float y = u[2] * v[0] - u[0] * v[2];
    const float z = u[0] * v[1] - u[1] * v[0];
    const float length = std::sqrt(x * x + y * y + z * z);
    n[0] = UnitComponent(x, length);
    n[1] = UnitComponent(y, length);
    n[2] = UnitComponent(z, length);
}

// Whether two normals are the same to the bit (not as numbers: -0 is not 0).
inline bool SameBits(const float* a, const float* b)
{
    std::uint32_t x[3];
    std::uint32_t y[3];
    std::memcpy(x, a, sizeof x);
    std::memcpy(y, b, sizeof y);
    return x[0] == y[0] && x[1] == y[1] && x[2] == y[2];
}

// A block's corners and normals, one array per corner and axis, so the compiler works
// on several triangles at once: the same operations in the same order, so the same bits.
struct NormalBlock
{
    float corner[3][3][kBlock];
    float normal[3][kBlock];
};

// The winding normals of `count` (at most kBlock) triangles from `triangles` on, into
// `out`, three floats per triangle.
void BlockWindingNormals(const float* vertices, const int* triangles, std::size_t count,
                         NormalBlock& block, float* out)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        for (int k = 0; k < 3; ++k)
        {
            const float* p = vertices + 3 * static_cast<std::size_t>(triangles[3 * i + k]);
            for (int axis = 0; axis < 3; ++axis)
            {
                block.corner[k][axis][i] = p[axis];
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        const float a[3] = {block.corner[0][0][i], block.corner[0][1][i], block.corner[0][2][i]};
        const float b[3] = {block.corner[1][0][i], block.corner[1][1][i], block.corner[1][2][i]};
        const float c[3] = {block.corner[2][0][i], block.corner[2][1][i], block.corner[2][2][i]};
        float n[3];
        Winding(a, b, c, n);
        for (int axis = 0; axis < 3; ++axis)
        {
            block.normal[axis][i] = n[axis];
        }
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            out[3 * i + static_cast<std::size_t>(axis)] = block.normal[axis][i];
        }
    }
}

// Puts each triangle's normal, from `normalsOf(t, count, n)` (three floats for each of
// `count` triangles from offset t on), on its first corner. The corners to copy are
// found first and added together, so their room is asked for at once.
template <typename NormalsOf>
void SpreadFaceNormals(SceneMesh& mesh, const NormalsOf& normalsOf, unsigned int workers)
{
    const std::size_t room =
        3 * FaceNormalVertexBound(mesh.vertices.size() / 3, mesh.triangles.size() / 3);
    mesh.vertices.reserve(room);
    mesh.normals.reserve(room);
    PrefaultReserved(mesh.normals, 0, mesh.vertices.size(), workers);
    mesh.normals.assign(mesh.vertices.size(), 0.0f);
    std::vector<std::uint8_t> given(mesh.vertices.size() / 3, 0);
    // The triangles (numbers, not offsets) whose first corner already holds another
    // normal, in order; their offsets are ints, so the numbers fit.
    std::vector<std::uint32_t> copied;
    float normals[3 * kBlock];
    for (std::size_t start = 0; start < mesh.triangles.size(); start += 3 * kBlock)
    {
        const std::size_t count = std::min(kBlock, (mesh.triangles.size() - start) / 3);
        normalsOf(start, count, normals);
        for (std::size_t i = 0; i < count; ++i)
        {
            const float* n = normals + 3 * i;
            const std::size_t first = static_cast<std::size_t>(mesh.triangles[start + 3 * i]);
            float* at = &mesh.normals[3 * first];
            if (given[first] == 0)
            {
                at[0] = n[0];
                at[1] = n[1];
                at[2] = n[2];
                given[first] = 1;
            }
            else if (!SameBits(at, n))
            {
                copied.push_back(static_cast<std::uint32_t>(start / 3 + i));
            }
        }
    }
    const std::size_t grown = mesh.vertices.size() + 3 * copied.size();
    PrefaultReserved(mesh.vertices, mesh.vertices.size(), grown, workers);
    PrefaultReserved(mesh.normals, mesh.normals.size(), grown, workers);
    // Same coordinates, so the same cells, under the triangle's own normal.
    for (const std::uint32_t triangle : copied)
    {
        const std::size_t t = 3 * static_cast<std::size_t>(triangle);
        const std::size_t first = static_cast<std::size_t>(mesh.triangles[t]);
        float corner[3];
        float n[3];
        std::memcpy(corner, &mesh.vertices[3 * first], sizeof corner);
        normalsOf(t, 1, n);
        mesh.vertices.insert(mesh.vertices.end(), corner, corner + 3);
        mesh.normals.insert(mesh.normals.end(), n, n + 3);
        mesh.triangles[t] = static_cast<int>(mesh.vertices.size() / 3 - 1);
    }
}

} // namespace

void WindingNormal(const float* a, const float* b, const float* c, float n[3])
{
    Winding(a, b, c, n);
}

void GiveFaceNormals(SceneMesh& mesh, unsigned int workers)
{
    NormalBlock block;
    SpreadFaceNormals(
        mesh,
        [&mesh, &block](std::size_t t, std::size_t count, float* n)
        {
            const float* vertices = mesh.vertices.data();
            const int* corners = &mesh.triangles[t];
            if (count == 1)
            {
                const auto corner = [&](int k)
                { return vertices + 3 * static_cast<std::size_t>(corners[k]); };
                Winding(corner(0), corner(1), corner(2), n);
                return;
            }
            BlockWindingNormals(vertices, corners, count, block, n);
        },
        workers);
}

void SetFaceNormals(SceneMesh& mesh, const float* normals)
{
    SpreadFaceNormals(
        mesh,
        [normals](std::size_t t, std::size_t count, float* n)
        {
            for (std::size_t i = 0; i < 3 * count; ++i)
            {
                n[i] = NormalComponent(normals[t + i]);
            }
        },
        1);
}
