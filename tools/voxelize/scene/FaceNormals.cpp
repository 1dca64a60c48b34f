// The cross product of the two edges from the first corner, divided by its
// length in single precision; a degenerate triangle gets no direction (0). The
// normals are made a block of triangles at a time, which the compiler turns into
// the same operations on several triangles at once, and the blocks on the workers;
// only then are they put on the corners, in triangle order.
#include "scene/FaceNormals.h"

#include "base/ParallelFor.h"
#include "base/Prefault.h"
#include "scene/SceneData.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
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

// Runs of triangles a worker takes at a time.
constexpr std::size_t kRun = 64 * kBlock;

std::size_t RunCount(std::size_t items)
{
    return (items + kRun - 1) / kRun;
}

// The winding normal of every triangle, three floats each, made a run of blocks at a time
// on up to `workers` threads. Left uninitialised until then, so that each thread's writes
// take its own pages' faults.
std::unique_ptr<float[]> WindingNormals(const SceneMesh& mesh, unsigned int workers)
{
    const std::size_t nbTriangles = mesh.triangles.size() / 3;
    std::unique_ptr<float[]> normals(new float[3 * nbTriangles]);
    float* const out = normals.get();
    const std::size_t runs = RunCount(nbTriangles);
    // Nothing in a run can fail, and a thread that cannot start leaves its runs to the others.
    static_cast<void>(
        ParallelFor(runs, workers,
                    [&mesh, out, nbTriangles](std::size_t run)
                    {
                        NormalBlock block;
                        const std::size_t end = std::min(nbTriangles, (run + 1) * kRun);
                        for (std::size_t t = run * kRun; t < end; t += kBlock)
                        {
                            BlockWindingNormals(mesh.vertices.data(), &mesh.triangles[3 * t],
                                                std::min(kBlock, end - t), block, out + 3 * t);
                        }
                        return true;
                    }));
    return normals;
}

// The first triangle to start at each vertex, or -1: the one whose normal the vertex
// takes. Triangle numbers fit, as their offsets are ints.
std::vector<std::int32_t> FirstTriangles(const SceneMesh& mesh)
{
    std::vector<std::int32_t> owner(mesh.vertices.size() / 3, -1);
    for (std::size_t i = 0; i < mesh.triangles.size() / 3; ++i)
    {
        std::int32_t& first = owner[static_cast<std::size_t>(mesh.triangles[3 * i])];
        first = first < 0 ? static_cast<std::int32_t>(i) : first;
    }
    return owner;
}

// Puts each triangle's normal (three floats per triangle) on its first corner, or, when
// an earlier triangle's normal is there already and this one's differs, on a copy of
// that corner added after the vertices in triangle order. Which triangle comes first at
// each corner is found in order; the rest is the workers', a run of triangles each.
void SpreadFaceNormals(SceneMesh& mesh, const float* faceNormals, unsigned int workers)
{
    const std::size_t nbVertices = mesh.vertices.size() / 3;
    const std::size_t nbTriangles = mesh.triangles.size() / 3;
    const std::size_t room = 3 * FaceNormalVertexBound(nbVertices, nbTriangles);
    mesh.vertices.reserve(room);
    mesh.normals.reserve(room);
    mesh.normals.clear();
    ResizePrefaulted(mesh.normals, 3 * nbVertices, workers);
    const std::vector<std::int32_t> owner = FirstTriangles(mesh);
    const std::size_t runs = RunCount(nbTriangles);
    std::vector<std::uint8_t> copied(nbTriangles, 0);
    std::vector<std::size_t> firstCopy(runs + 1, 0);
    // Nothing in a run can fail, and a thread that cannot start leaves its runs to the others.
    static_cast<void>(ParallelFor(
        runs, workers,
        [&](std::size_t run)
        {
            std::size_t copies = 0;
            for (std::size_t i = run * kRun; i < std::min(nbTriangles, (run + 1) * kRun); ++i)
            {
                const std::size_t corner = static_cast<std::size_t>(mesh.triangles[3 * i]);
                const std::size_t first = static_cast<std::size_t>(owner[corner]);
                if (first == i)
                {
                    std::memcpy(&mesh.normals[3 * corner], faceNormals + 3 * i, 3 * sizeof(float));
                }
                else if (!SameBits(faceNormals + 3 * first, faceNormals + 3 * i))
                {
                    copied[i] = 1;
                    ++copies;
                }
            }
            firstCopy[run + 1] = copies;
            return true;
        }));
    for (std::size_t run = 0; run < runs; ++run)
    {
        firstCopy[run + 1] += firstCopy[run];
    }
    // Same coordinates, so the same cells, under the triangle's own normal.
    ResizePrefaulted(mesh.vertices, 3 * (nbVertices + firstCopy[runs]), workers);
    ResizePrefaulted(mesh.normals, mesh.vertices.size(), workers);
    static_cast<void>(ParallelFor(
        runs, workers,
        [&](std::size_t run)
        {
            std::size_t copy = nbVertices + firstCopy[run];
            for (std::size_t i = run * kRun; i < std::min(nbTriangles, (run + 1) * kRun); ++i)
            {
                if (copied[i] != 0)
                {
                    const std::size_t corner = static_cast<std::size_t>(mesh.triangles[3 * i]);
                    std::memcpy(&mesh.vertices[3 * copy], &mesh.vertices[3 * corner],
                                3 * sizeof(float));
                    std::memcpy(&mesh.normals[3 * copy], faceNormals + 3 * i, 3 * sizeof(float));
                    mesh.triangles[3 * i] = static_cast<int>(copy++);
                }
            }
            return true;
        }));
}

// The same on one thread, without the normals of all triangles at once: each block's
// normals are put on the corners as soon as they are made, the copies added as they come.
void SpreadInOrder(SceneMesh& mesh)
{
    const std::size_t nbTriangles = mesh.triangles.size() / 3;
    const std::size_t room = 3 * FaceNormalVertexBound(mesh.vertices.size() / 3, nbTriangles);
    mesh.vertices.reserve(room);
    mesh.normals.reserve(room);
    mesh.normals.assign(mesh.vertices.size(), 0.0f);
    std::vector<std::uint8_t> given(mesh.vertices.size() / 3, 0);
    NormalBlock block;
    float normals[3 * kBlock];
    for (std::size_t start = 0; start < nbTriangles; start += kBlock)
    {
        const std::size_t count = std::min(kBlock, nbTriangles - start);
        BlockWindingNormals(mesh.vertices.data(), &mesh.triangles[3 * start], count, block,
                            normals);
        for (std::size_t i = 0; i < count; ++i)
        {
            const float* n = normals + 3 * i;
            const std::size_t t = 3 * (start + i);
            std::size_t first = static_cast<std::size_t>(mesh.triangles[t]);
            if (given[first] != 0 && !SameBits(&mesh.normals[3 * first], n))
            {
                const float corner[3] = {mesh.vertices[3 * first], mesh.vertices[3 * first + 1],
                                         mesh.vertices[3 * first + 2]};
                first = given.size();
                mesh.vertices.insert(mesh.vertices.end(), corner, corner + 3);
                mesh.normals.insert(mesh.normals.end(), 3, 0.0f);
                given.push_back(0);
                mesh.triangles[t] = static_cast<int>(first);
            }
            std::memcpy(&mesh.normals[3 * first], n, 3 * sizeof(float));
            given[first] = 1;
        }
    }
}

} // namespace

void WindingNormal(const float* a, const float* b, const float* c, float n[3])
{
    Winding(a, b, c, n);
}

void GiveFaceNormals(SceneMesh& mesh, unsigned int workers)
{
    if (workers > 1)
    {
        SpreadFaceNormals(mesh, WindingNormals(mesh, workers).get(), workers);
        return;
    }
    SpreadInOrder(mesh);
}

void SetFaceNormals(SceneMesh& mesh, const float* normals)
{
    std::vector<float> kept(normals, normals + mesh.triangles.size());
    for (float& n : kept)
    {
        n = NormalComponent(n);
    }
    SpreadFaceNormals(mesh, kept.data(), 1);
}
