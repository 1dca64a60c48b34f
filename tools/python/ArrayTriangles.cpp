// The arrays are the child's as they were at the fork, read in place. Triangles are
// gathered in chunks on several threads, each chunk noting its first bad row; the
// lowest of those is the first in the arrays' order, the one a sequential check names.
#include "ArrayTriangles.h"

#include "base/ParallelFor.h"
#include "pass/PartitionedPass.h"
#include "scene/FaceNormals.h"

#include "QEL4x4Matrix.h"
#include "QELMatrixStack.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace
{

constexpr std::size_t kChunk = 1 << 16; // rows per item of work
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

std::size_t ChunksOf(std::size_t rows)
{
    return (rows + kChunk - 1) / kChunk;
}

// The first of rows [begin, end) with a coordinate that is not finite in single precision.
template <typename T> std::size_t FirstNotFinite(const T* rows, std::size_t begin, std::size_t end)
{
    for (std::size_t i = 3 * begin; i < 3 * end; ++i)
    {
        if (!std::isfinite(static_cast<float>(rows[i])))
        {
            return i / 3;
        }
    }
    return kNone;
}

// The lowest row `firstOf(chunk)` finds over all chunks of `rows`, or kNone.
template <typename FirstOf>
std::size_t FirstOverChunks(std::size_t rows, unsigned int workers, const FirstOf& firstOf)
{
    std::vector<std::size_t> first(ChunksOf(rows), kNone);
    static_cast<void>(ParallelFor(first.size(), workers,
                                  [&](std::size_t c)
                                  {
                                      first[c] = firstOf(c);
                                      return true;
                                  }));
    return first.empty() ? kNone : *std::min_element(first.begin(), first.end());
}

template <typename T>
std::size_t FirstNotFiniteRow(const void* data, std::size_t rows, unsigned int workers)
{
    const T* values = static_cast<const T*>(data);
    return FirstOverChunks(
        rows, workers,
        [&](std::size_t c)
        { return FirstNotFinite(values, c * kChunk, std::min(rows, (c + 1) * kChunk)); });
}

std::size_t FirstNotFiniteRow(const void* data, bool isDouble, std::size_t rows,
                              unsigned int workers)
{
    return isDouble ? FirstNotFiniteRow<double>(data, rows, workers)
                    : FirstNotFiniteRow<float>(data, rows, workers);
}

// Reads the arrays as float rows, whatever their dtype.
struct Reader
{
    const MeshArrays& a;

    float Coordinate(const void* data, bool isDouble, std::size_t i) const
    {
        return isDouble ? static_cast<float>(static_cast<const double*>(data)[i])
                        : static_cast<const float*>(data)[i];
    }
    std::int64_t Index(std::size_t i) const
    {
        return a.facesWide ? static_cast<const std::int64_t*>(a.faces)[i]
                           : static_cast<const std::int32_t*>(a.faces)[i];
    }
    void Vertex(std::int64_t v, float p[3]) const
    {
        for (std::size_t k = 0; k < 3; ++k)
        {
            p[k] = Coordinate(a.vertices, a.verticesDouble, 3 * static_cast<std::size_t>(v) + k);
        }
    }
};

// Gathers triangles [begin, end) into the soup; the first with a vertex number out of
// range, or kNone.
std::size_t GatherChunk(const Reader& in, const QEL4x4Matrix& world, std::size_t begin,
                        std::size_t end, TriangleSoup& soup)
{
    const auto vertices = static_cast<std::int64_t>(in.a.vertexCount);
    for (std::size_t t = begin; t < end; ++t)
    {
        float corner[3][3];
        for (std::size_t k = 0; k < 3; ++k)
        {
            const std::int64_t v = in.Index(3 * t + k);
            if (v < 0 || v >= vertices)
            {
                return t;
            }
            in.Vertex(v, corner[k]);
        }
        float* normal = &soup.normals[3 * t];
        if (in.a.normals == nullptr)
        {
            WindingNormal(corner[0], corner[1], corner[2], normal);
        }
        for (std::size_t k = 0; in.a.normals != nullptr && k < 3; ++k)
        {
            normal[k] = in.Coordinate(in.a.normals, in.a.normalsDouble, 3 * t + k);
        }
        float* out = &soup.vertices[9 * t];
        for (std::size_t k = 0; k < 3; ++k)
        {
            const QELMathPointf p = world.Map(corner[k][0], corner[k][1], corner[k][2]);
            out[3 * k] = p.x;
            out[3 * k + 1] = p.y;
            out[3 * k + 2] = p.z;
        }
    }
    return kNone;
}

// The world matrix a capture composes for the arrays' one mesh: the root's uniform
// scale over the mesh node's identity.
QEL4x4Matrix WorldOf(float scale)
{
    QEL4x4Matrix root;
    root[0] = scale;
    root[5] = scale;
    root[10] = scale;
    QELMatrixStack stack;
    stack.Push(root);
    stack.Push(QEL4x4Matrix());
    return stack.Compose();
}

std::string NotFinite(const char* what, std::size_t row)
{
    return std::string(what) + " " + std::to_string(row) + " is not finite in single precision";
}

} // namespace

bool TrianglesFromArrays(const MeshArrays& arrays, float scale, unsigned int workers,
                         TriangleSoup& soup, std::string& error)
{
    if (!CheckMeshSize(arrays, error))
    {
        return false;
    }
    const std::size_t badVertex =
        FirstNotFiniteRow(arrays.vertices, arrays.verticesDouble, arrays.vertexCount, workers);
    if (badVertex != kNone)
    {
        error = NotFinite("vertex", badVertex);
        return false;
    }
    const std::size_t faces = arrays.faceCount;
    soup.vertices.resize(9 * faces);
    soup.normals.resize(3 * faces);
    const Reader in{arrays};
    const QEL4x4Matrix world = WorldOf(scale);
    const std::size_t badFace = FirstOverChunks(
        faces, workers,
        [&](std::size_t c)
        { return GatherChunk(in, world, c * kChunk, std::min(faces, (c + 1) * kChunk), soup); });
    if (badFace != kNone)
    {
        for (std::size_t k = 0; k < 3; ++k)
        {
            const std::int64_t v = in.Index(3 * badFace + k);
            if (v < 0 || v >= static_cast<std::int64_t>(arrays.vertexCount))
            {
                error = BadVertexNumber(badFace, v, arrays.vertexCount);
                break;
            }
        }
        return false;
    }
    const std::size_t badNormal =
        arrays.normals == nullptr
            ? kNone
            : FirstNotFiniteRow(arrays.normals, arrays.normalsDouble, faces, workers);
    if (badNormal != kNone)
    {
        error = NotFinite("normal of face", badNormal);
        return false;
    }
    return true;
}
