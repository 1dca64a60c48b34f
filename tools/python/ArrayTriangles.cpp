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
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <sys/mman.h>
#include <type_traits>
#include <unistd.h>

namespace
{

constexpr std::size_t kChunk = 1 << 16; // rows per item of work
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// A value's magnitude bits, and the first magnitude that is not finite in single
// precision: infinity's for a float, 2^128 - 2^103 (which rounds to it) for a double.
inline std::uint32_t Magnitude(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits & 0x7FFFFFFFu;
}
inline std::uint64_t Magnitude(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits & 0x7FFFFFFFFFFFFFFFull;
}
constexpr std::uint32_t kNotFinite(float)
{
    return 0x7F800000u;
}
constexpr std::uint64_t kNotFinite(double)
{
    return 0x47EFFFFFF0000000ull;
}

// The first of rows [begin, end) with a coordinate that is not finite in single precision.
// Blocks are tested on the bits without a branch, so the loop vectorises; only a bad one
// is searched.
template <typename T> std::size_t FirstNotFinite(const T* rows, std::size_t begin, std::size_t end)
{
    constexpr std::size_t kBlock = 768; // values: whole rows
    const auto limit = kNotFinite(T());
    for (std::size_t block = 3 * begin; block < 3 * end; block += kBlock)
    {
        const std::size_t blockEnd = std::min(3 * end, block + kBlock);
        unsigned int bad = 0;
        for (std::size_t i = block; i < blockEnd; ++i)
        {
            bad |= static_cast<unsigned int>(Magnitude(rows[i]) >= limit);
        }
        for (std::size_t i = block; bad != 0 && i < blockEnd; ++i)
        {
            if (!std::isfinite(ToFloat(rows[i])))
            {
                return i / 3;
            }
        }
    }
    return kNone;
}

std::size_t FirstNotFiniteRow(const void* data, bool isDouble, std::size_t begin, std::size_t end)
{
    return isDouble ? FirstNotFinite(static_cast<const double*>(data), begin, end)
                    : FirstNotFinite(static_cast<const float*>(data), begin, end);
}

// What one chunk found: the first bad row of each kind, or kNone.
struct ChunkFaults
{
    std::size_t vertex = kNone; // not finite
    std::size_t face = kNone;   // a vertex number out of range
    std::size_t normal = kNone; // not finite
};

// Triangles [begin, end) into the soup, vertex coordinates of type V, vertex numbers of
// type I, given normals of type N (void: each face's winding's); the first triangle with
// a vertex number out of range, or kNone. The arrays' dtypes are template arguments so
// that the loop tests nothing per value but the range.
template <typename V, typename I, typename N>
std::size_t GatherChunk(const MeshArrays& a, const QEL4x4Matrix& world, std::size_t begin,
                        std::size_t end, TriangleSoup& soup, std::size_t& badNormal)
{
    const V* coordinates = static_cast<const V*>(a.vertices);
    const I* faces = static_cast<const I*>(a.faces);
    const auto vertices = static_cast<std::uint64_t>(a.vertexCount);
    for (std::size_t t = begin; t < end; ++t)
    {
        float corner[3][3];
        for (std::size_t k = 0; k < 3; ++k)
        {
            const I v = faces[3 * t + k];
            if (v < 0 || static_cast<std::uint64_t>(v) >= vertices)
            {
                return t;
            }
            const V* p = coordinates + 3 * static_cast<std::size_t>(v);
            corner[k][0] = ToFloat(p[0]);
            corner[k][1] = ToFloat(p[1]);
            corner[k][2] = ToFloat(p[2]);
        }
        float* normal = &soup.normals[3 * t];
        if constexpr (std::is_void_v<N>)
        {
            WindingNormal(corner[0], corner[1], corner[2], normal);
        }
        else
        {
            const N* given = static_cast<const N*>(a.normals) + 3 * t;
            bool finite = true;
            for (std::size_t k = 0; k < 3; ++k)
            {
                normal[k] = ToFloat(given[k]);
                finite &= std::fabs(normal[k]) <= std::numeric_limits<float>::max();
            }
            badNormal = finite || badNormal != kNone ? badNormal : t;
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

using Gather = std::size_t (*)(const MeshArrays&, const QEL4x4Matrix&, std::size_t, std::size_t,
                               TriangleSoup&, std::size_t&);

template <typename V, typename I> Gather GatherFor(const MeshArrays& a)
{
    if (a.normals == nullptr)
    {
        return &GatherChunk<V, I, void>;
    }
    return a.normalsDouble ? &GatherChunk<V, I, double> : &GatherChunk<V, I, float>;
}

template <typename V> Gather GatherFor(const MeshArrays& a)
{
    return a.facesWide ? GatherFor<V, std::int64_t>(a) : GatherFor<V, std::int32_t>(a);
}

std::int64_t IndexAt(const MeshArrays& a, std::size_t i)
{
    return a.facesWide ? static_cast<const std::int64_t*>(a.faces)[i]
                       : static_cast<const std::int32_t*>(a.faces)[i];
}

// Makes the pages of a fresh vector's room present in one call rather than one fault
// each, most of the cost of filling it; where the system cannot, the faults come later.
template <typename T> void PopulateRoom(std::vector<T>& values)
{
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
    {
        return;
    }
    const auto page = static_cast<std::size_t>(pageSize);
    char* begin = reinterpret_cast<char*>(values.data());
    const std::size_t bytes = values.capacity() * sizeof(T);
    const std::size_t skip = (page - reinterpret_cast<std::uintptr_t>(begin) % page) % page;
    if (bytes > skip + page)
    {
        static_cast<void>(
            ::madvise(begin + skip, (bytes - skip) / page * page, MADV_POPULATE_WRITE));
    }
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

// The first fault in the order a sequential check finds them: every vertex, then every
// face, then every normal; false with its line, true when there is none.
bool Report(const std::vector<ChunkFaults>& found, const MeshArrays& arrays, std::string& error)
{
    ChunkFaults first;
    for (const ChunkFaults& chunk : found)
    {
        first.vertex = std::min(first.vertex, chunk.vertex);
        first.face = std::min(first.face, chunk.face);
        // A chunk stops at a bad face, so its later normals are unchecked: a face's
        // fault comes first anyway.
        first.normal = std::min(first.normal, chunk.normal);
    }
    if (first.vertex != kNone)
    {
        error = NotFinite("vertex", first.vertex);
        return false;
    }
    for (std::size_t k = 0; first.face != kNone && k < 3; ++k)
    {
        const std::int64_t v = IndexAt(arrays, 3 * first.face + k);
        if (v < 0 || v >= static_cast<std::int64_t>(arrays.vertexCount))
        {
            error = BadVertexNumber(first.face, v, arrays.vertexCount);
            return false;
        }
    }
    if (first.normal != kNone)
    {
        error = NotFinite("normal of face", first.normal);
        return false;
    }
    return true;
}

} // namespace

bool TrianglesFromArrays(const MeshArrays& arrays, float scale, unsigned int workers,
                         TriangleSoup& soup, std::string& error)
{
    if (!CheckMeshSize(arrays, error))
    {
        return false;
    }
    const std::size_t faces = arrays.faceCount;
    soup.vertices.reserve(9 * faces);
    soup.normals.reserve(3 * faces);
    PopulateRoom(soup.vertices);
    PopulateRoom(soup.normals);
    soup.vertices.resize(9 * faces);
    soup.normals.resize(3 * faces);
    const Gather gather =
        arrays.verticesDouble ? GatherFor<double>(arrays) : GatherFor<float>(arrays);
    const QEL4x4Matrix world = WorldOf(scale);
    // Each chunk checks its share of the vertices too, just before its triangles read
    // them: in a mesh that numbers its vertices in face order they are still in cache.
    std::vector<ChunkFaults> found((faces + kChunk - 1) / kChunk);
    const std::size_t share = (arrays.vertexCount + found.size() - 1) / found.size();
    const bool gathered = ParallelFor(
        found.size(), workers,
        [&](std::size_t c)
        {
            const std::size_t first = std::min(arrays.vertexCount, c * share);
            found[c].vertex = FirstNotFiniteRow(arrays.vertices, arrays.verticesDouble, first,
                                                std::min(arrays.vertexCount, first + share));
            found[c].face = gather(arrays, world, c * kChunk, std::min(faces, (c + 1) * kChunk),
                                   soup, found[c].normal);
            return true;
        });
    if (!gathered)
    {
        throw std::bad_alloc(); // items neither fail nor allocate: only memory stops them
    }
    return Report(found, arrays, error);
}
