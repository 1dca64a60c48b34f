// The partitioned pass. Triangles are captured by the tool's triangle capture, which
// maps them as the voxel render does, so they are the very values the component's
// tree receives. Each partition's tree is fed the triangles whose bounds (widened by a
// margin far above the tests' rounding) meet the partition's cube, in their
// original order, with the triangle's index in place of its normal: the tree keeps
// the raw normal of a node's winner, so the index of the winner comes back out and
// ties between partitions resolve as one tree would resolve them. Workers take the
// partitions largest first from a shared counter.
#include "pass/PartitionedPass.h"
#include "pass/Sizing.h"

#include "QEL3DBoundingGP.h"
#include "QEL4x4Matrix.h"
#include "QELGraphicAttributeSet.h"
#include "QELHXBContainer.h"
#include "QELRep.h"
#include "QELStreamer.h"
#include "QELSupport.h"
#include "QELVizPtrList.h"
#include "QELVizVoxelLevel.h"
#include "QELVizVoxelRep.h"
#include "QELVizVoxelTree.h"
#include "base/Failure.h"
#include "base/ParallelFor.h"
#include "scene/TriangleCapture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{

class SoupSink : public TriangleSink
{
public:
    SoupSink(TriangleSoup& soup, unsigned int workers) : _soup(soup), _workers(workers) {}

    void Triangle(const float vertices[9], const float normal[3]) override
    {
        _soup.vertices.insert(_soup.vertices.end(), vertices, vertices + 9);
        _soup.normals.insert(_soup.normals.end(), normal, normal + 3);
    }

    // A primitive of separate triangles whose arrays stay lent after the draw (a mesh read
    // from a file, drawn in batches) gets its place in the soup now and is mapped later, with
    // the others, on the workers (MapDeferred): each triangle into its own place with the
    // walk's arithmetic, so the soup is the one the walk gives.
    bool Primitive(const QELTessellationArrays& a, const QEL4x4Matrix& world) override
    {
        if (_workers < 2 || a.allocated != 0 || a.nbStrips > 0 || a.nbFans > 0 ||
            a.nbTriangles <= 0)
        {
            return false;
        }
        const std::size_t first = _soup.Size();
        const std::size_t count = static_cast<std::size_t>(a.nbTriangles);
        _deferred.push_back(Deferred{a, world, first});
        _soup.vertices.resize(9 * (first + count));
        _soup.normals.resize(3 * (first + count));
        return true;
    }

    void MapDeferred()
    {
        if (!ParallelFor(_deferred.size(), _workers,
                         [&](std::size_t i)
                         {
                             Map(_deferred[i]);
                             return true;
                         }))
        {
            FailOutOfMemory();
        }
        _deferred.clear();
    }

private:
    struct Deferred
    {
        QELTessellationArrays arrays;
        QEL4x4Matrix world;
        std::size_t first; // its first triangle's place in the soup
    };

    void Map(const Deferred& d)
    {
        const QELTessellationArrays& a = d.arrays;
        const bool singleNormal = a.normalsSize == 3;
        float* v = &_soup.vertices[9 * d.first];
        float* normal = &_soup.normals[3 * d.first];
        const int* corners = a.triangles;
        for (int t = 0; t < a.nbTriangles; ++t, corners += 3, normal += 3)
        {
            for (int i = 0; i < 3; ++i, v += 3)
            {
                const float* p = a.vertices + corners[i];
                const QELMathPointf m = d.world.Map(p[0], p[1], p[2]);
                v[0] = m.x;
                v[1] = m.y;
                v[2] = m.z;
            }
            const float* n = singleNormal ? a.normals : a.normals + corners[0];
            std::copy(n, n + 3, normal);
        }
    }

    TriangleSoup& _soup;
    unsigned int _workers;
    std::vector<Deferred> _deferred;
};

// The cubes of one depth along one axis: centres as the tree's descent places
// them, and the half side they share.
struct AxisCells
{
    std::vector<float> centers; // ascending
    float halfSize = 0.0f;
};

AxisCells CellsAlong(float rootCenter, float rootHalf, unsigned int depth)
{
    AxisCells cells;
    cells.centers.assign(1, rootCenter);
    float h = rootHalf;
    for (unsigned int d = 0; d < depth; ++d)
    {
        h = h * 0.5f;
        std::vector<float> next;
        next.reserve(cells.centers.size() * 2);
        for (const float c : cells.centers)
        {
            next.push_back(c + -h);
            next.push_back(c + h);
        }
        cells.centers.swap(next);
    }
    cells.halfSize = h;
    return cells;
}

// Cells [first, last] of one axis whose closed extent meets [low, high]; first >
// last when none does.
void CellRange(const AxisCells& cells, float low, float high, int& first, int& last)
{
    const int n = static_cast<int>(cells.centers.size());
    first = 0;
    while (first < n && cells.centers[first] + cells.halfSize < low)
    {
        ++first;
    }
    last = n - 1;
    while (last >= 0 && cells.centers[last] - cells.halfSize > high)
    {
        --last;
    }
}

// Partition number of the cube at cell (ix, iy, iz) of `depth`, in octant-path order.
std::uint64_t PartitionNumber(unsigned int ix, unsigned int iy, unsigned int iz, unsigned int depth)
{
    std::uint64_t number = 0;
    for (unsigned int d = 0; d < depth; ++d)
    {
        const unsigned int bit = depth - 1 - d;
        const unsigned int octant =
            ((ix >> bit) & 1u) | (((iy >> bit) & 1u) << 1) | (((iz >> bit) & 1u) << 2);
        number = (number << 3) | octant;
    }
    return number;
}

// Triangle numbers by partition, each list ascending.
using PartitionLists = std::vector<std::vector<std::uint32_t>>;

// What sorting needs of a job: the cubes of its depth along each axis, the margin
// that widens a triangle's bounds, and for a single partition its cell on each axis.
struct PartitionGrid
{
    unsigned int depth = 0;
    bool single = false;
    std::size_t nbPartitions = 1;
    AxisCells axes[3];
    float margin = 0.0f;
    int wanted[3] = {0, 0, 0};
};

PartitionGrid MakeGrid(const QELMathPointf& center, float halfSize, const PartitionJob& job)
{
    PartitionGrid grid;
    grid.depth = job.depth;
    grid.single = job.single;
    grid.nbPartitions = job.single ? 1 : std::size_t{1} << (3 * job.depth);
    for (int a = 0; a < 3; ++a)
    {
        grid.axes[a] = CellsAlong(center[a], halfSize, job.depth);
    }
    // Far wider than the tests' rounding and the face clamp's ulps; a wider margin
    // only adds triangles that create nodes outside the partition.
    const float scale = std::max({std::fabs(center.x), std::fabs(center.y), std::fabs(center.z)});
    grid.margin = grid.axes[0].halfSize * (1.0f / 1024.0f) + (scale + halfSize) * 1e-5f;
    unsigned int wanted[3] = {0, 0, 0};
    for (unsigned int d = 0; d < job.depth && job.single; ++d)
    {
        const unsigned int octant = Partition{job.depth, job.number}.Octant(d);
        for (int a = 0; a < 3; ++a)
        {
            wanted[a] = (wanted[a] << 1) | ((octant >> a) & 1u);
        }
    }
    for (int a = 0; a < 3; ++a)
    {
        grid.wanted[a] = static_cast<int>(wanted[a]);
    }
    return grid;
}

// The cells [first[a], last[a]] along each axis that the triangle at `v` may touch.
void TriangleCells(const PartitionGrid& grid, const float* v, int first[3], int last[3])
{
    bool finite = true;
    for (int i = 0; i < 9; ++i)
    {
        finite = finite && std::isfinite(v[i]);
    }
    for (int a = 0; a < 3; ++a)
    {
        if (!finite)
        {
            // The tests' outcome on non-finite values is not a matter of bounds.
            first[a] = 0;
            last[a] = static_cast<int>(grid.axes[a].centers.size()) - 1;
            continue;
        }
        const float low = std::min({v[a], v[3 + a], v[6 + a]});
        const float high = std::max({v[a], v[3 + a], v[6 + a]});
        CellRange(grid.axes[a], low - grid.margin, high + grid.margin, first[a], last[a]);
    }
}

// Calls visit(p) for every partition p that the cells [first, last] reach (0 for the
// single one, when it is among them).
template <typename Visit>
void ForEachPartition(const PartitionGrid& grid, const int first[3], const int last[3], Visit visit)
{
    if (grid.single)
    {
        bool meets = true;
        for (int a = 0; a < 3; ++a)
        {
            meets = meets && first[a] <= grid.wanted[a] && grid.wanted[a] <= last[a];
        }
        if (meets)
        {
            visit(std::size_t{0});
        }
        return;
    }
    for (int iz = first[2]; iz <= last[2]; ++iz)
    {
        for (int iy = first[1]; iy <= last[1]; ++iy)
        {
            for (int ix = first[0]; ix <= last[0]; ++ix)
            {
                visit(static_cast<std::size_t>(
                    PartitionNumber(static_cast<unsigned int>(ix), static_cast<unsigned int>(iy),
                                    static_cast<unsigned int>(iz), grid.depth)));
            }
        }
    }
}

// Calls visit(t, p) for triangles [begin, end) of the soup and each partition p they reach.
template <typename Visit>
void VisitRange(const TriangleSoup& soup, const PartitionGrid& grid, std::size_t begin,
                std::size_t end, Visit visit)
{
    for (std::size_t t = begin; t < end; ++t)
    {
        int first[3];
        int last[3];
        TriangleCells(grid, &soup.vertices[9 * t], first, last);
        ForEachPartition(grid, first, last, [&](std::size_t p) { visit(t, p); });
    }
}

// The soup sorted into the partitions of the job's grid (lists[0] the single one's) in
// chunks on the workers: each chunk counts its triangles per partition, and then writes
// them from its place after the earlier chunks', so every list is ascending and is
// written once, in place, with no list grown.
bool SortIntoPartitions(const TriangleSoup& soup, const QELMathPointf& center, float halfSize,
                        const PartitionJob& job, PartitionLists& lists)
{
    constexpr std::size_t kChunk = 1u << 16;
    const std::size_t nbChunks = std::max<std::size_t>(1, (soup.Size() + kChunk - 1) / kChunk);
    const PartitionGrid grid = MakeGrid(center, halfSize, job);
    const std::size_t nbPartitions = grid.nbPartitions;
    const auto chunkEnd = [&soup](std::size_t c)
    { return std::min(soup.Size(), (c + 1) * kChunk); };
    // at[c * nbPartitions + p]: chunk c's count in partition p, then its place in p's list.
    std::vector<std::size_t> at(nbChunks * nbPartitions, 0);
    if (!ParallelFor(nbChunks, job.workers,
                     [&](std::size_t c)
                     {
                         std::size_t* count = &at[c * nbPartitions];
                         VisitRange(soup, grid, c * kChunk, chunkEnd(c),
                                    [count](std::size_t, std::size_t p) { ++count[p]; });
                         return true;
                     }))
    {
        return false;
    }
    lists.assign(nbPartitions, std::vector<std::uint32_t>());
    if (!ParallelFor(nbPartitions, job.workers,
                     [&](std::size_t p)
                     {
                         std::size_t total = 0;
                         for (std::size_t c = 0; c < nbChunks; ++c)
                         {
                             const std::size_t count = at[c * nbPartitions + p];
                             at[c * nbPartitions + p] = total;
                             total += count;
                         }
                         lists[p].resize(total);
                         return true;
                     }))
    {
        return false;
    }
    return ParallelFor(nbChunks, job.workers,
                       [&](std::size_t c)
                       {
                           std::size_t* place = &at[c * nbPartitions];
                           VisitRange(soup, grid, c * kChunk, chunkEnd(c),
                                      [&lists, place](std::size_t t, std::size_t p)
                                      { lists[p][place[p]++] = static_cast<std::uint32_t>(t); });
                           return true;
                       });
}

// Levels [top, sizes.size()) of `out` sized, each array on a worker of its own: the finest
// are tens of megabytes, whose zeroing and page faults would be one thread's otherwise.
bool SizeLevels(const std::vector<std::size_t>& sizes, unsigned int top, unsigned int workers,
                bool winners, PartTree& out)
{
    constexpr std::size_t kArrays = 5;
    const std::size_t arrays = winners ? kArrays : 2;
    return ParallelFor((sizes.size() - top) * arrays, workers,
                       [&](std::size_t i)
                       {
                           const std::size_t L = top + i / arrays;
                           PartLevel& level = out.levels[L];
                           switch (i % arrays)
                           {
                           case 0:
                               level.bytes.resize(sizes[L]);
                               break;
                           case 1:
                               level.normals.resize(sizes[L]);
                               break;
                           case 2:
                               level.weights.resize(sizes[L]);
                               break;
                           case 3:
                               level.models.resize(sizes[L]);
                               break;
                           default:
                               level.triangles.resize(sizes[L]);
                               break;
                           }
                           return true;
                       });
}

// The partitions of one run joined: above their depth they share nodes and are merged;
// from it on each node lies in one partition, so each level is the partitions' levels one
// after the other, in partition order, copied on the workers. `parts` in partition order.
bool JoinPartitions(const std::vector<const PartTree*>& parts, unsigned int depth,
                    unsigned int nbLevels, unsigned int workers, bool winners, PartTree& out)
{
    if (parts.empty())
    {
        MergeParts(parts, {}, nbLevels, out);
        return true;
    }
    const unsigned int top = std::min(depth, nbLevels);
    MergeParts(parts, std::vector<std::vector<std::uint32_t>>(parts.size(), {0u}), top, out);
    out.levels.resize(nbLevels);
    struct Copy
    {
        unsigned int level;
        const PartLevel* from;
        std::size_t offset;
    };
    std::vector<Copy> copies;
    std::vector<std::size_t> sizes(nbLevels, 0);
    for (unsigned int L = top; L < nbLevels; ++L)
    {
        std::size_t size = 0;
        for (const PartTree* part : parts)
        {
            if (L < part->levels.size())
            {
                copies.push_back(Copy{L, &part->levels[L], size});
                size += part->levels[L].Size();
            }
        }
        sizes[L] = size;
    }
    if (!SizeLevels(sizes, top, workers, winners, out))
    {
        return false;
    }
    const bool copied = ParallelFor(
        copies.size(), workers,
        [&](std::size_t i)
        {
            const Copy& c = copies[i];
            PartLevel& to = out.levels[c.level];
            const PartLevel& from = *c.from;
            std::copy(from.bytes.begin(), from.bytes.end(), to.bytes.begin() + c.offset);
            std::copy(from.normals.begin(), from.normals.end(), to.normals.begin() + c.offset);
            if (winners)
            {
                std::copy(from.weights.begin(), from.weights.end(), to.weights.begin() + c.offset);
                std::copy(from.models.begin(), from.models.end(), to.models.begin() + c.offset);
                std::copy(from.triangles.begin(), from.triangles.end(),
                          to.triangles.begin() + c.offset);
            }
            return true;
        });
    while (!out.levels.empty() && out.levels.back().Size() == 0)
    {
        out.levels.pop_back();
    }
    return copied;
}

constexpr unsigned int kMaxAdaptiveDepth = 4;

std::size_t CountNonEmpty(const PartitionLists& lists)
{
    std::size_t count = 0;
    for (const std::vector<std::uint32_t>& list : lists)
    {
        count += list.empty() ? 0 : 1;
    }
    return count;
}

// One partition's tree on the run's box, fed its triangles with their keys.
bool VoxelisePartition(const TriangleSoup& soup, QELMathPointf min, QELMathPointf max,
                       const Partition& part, const std::vector<std::uint32_t>& triangles,
                       const std::vector<unsigned short>& packedNormals, PartTree& out)
{
    QELVizVoxelTree tree(min, max, 1);
    const QELGraphicAttributeSet attributes;
    for (const std::uint32_t t : triangles)
    {
        const float* v = &soup.vertices[9 * static_cast<std::size_t>(t)];
        float key[3];
        EncodeTriangleKey(t, key);
        tree.AddTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], key[0], key[1],
                         key[2], attributes);
    }
    return ExtractPart(tree, part, packedNormals, out);
}

// Sorts the soup into the job's partitions. A thin model (a shell, a scan) reaches few
// cubes of a depth: an adaptive job goes deeper until the workers have a few partitions
// each to balance.
bool SortAdaptively(const TriangleSoup& soup, const QELMathPointf& center, float halfSize,
                    unsigned int nbLevels, PartitionJob& job, PartitionLists& lists)
{
    if (!SortIntoPartitions(soup, center, halfSize, job, lists))
    {
        return false;
    }
    while (job.adaptive && !job.single && job.depth < kMaxAdaptiveDepth && job.depth < nbLevels &&
           CountNonEmpty(lists) < 3u * static_cast<std::size_t>(job.workers))
    {
        ++job.depth;
        if (!SortIntoPartitions(soup, center, halfSize, job, lists))
        {
            return false;
        }
    }
    return true;
}

// Every triangle's normal packed, in blocks on the job's workers: a serial pass over millions
// of normals would be a sizeable part of a run on many cores.
bool PackNormals(const TriangleSoup& soup, unsigned int workers,
                 std::vector<unsigned short>& packed)
{
    constexpr std::size_t kBlock = 1u << 16;
    packed.resize(soup.Size());
    return ParallelFor((packed.size() + kBlock - 1) / kBlock, workers,
                       [&](std::size_t block)
                       {
                           const std::size_t end = std::min(packed.size(), (block + 1) * kBlock);
                           for (std::size_t t = block * kBlock; t < end; ++t)
                           {
                               packed[t] = PackRawNormal(&soup.normals[3 * t]);
                           }
                           return true;
                       });
}

// The partitions that have triangles, largest first, so the last ones a worker takes
// are small ones.
std::vector<std::size_t> LargestFirst(const PartitionLists& lists)
{
    std::vector<std::size_t> order;
    for (std::size_t p = 0; p < lists.size(); ++p)
    {
        if (!lists[p].empty())
        {
            order.push_back(p);
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [&lists](std::size_t a, std::size_t b)
                     { return lists[a].size() > lists[b].size(); });
    return order;
}

// The partitions of `order` voxelised on the job's workers into parts[p], each list
// freed once its tree is made.
bool VoxeliseInOrder(const TriangleSoup& soup, QELMathPointf min, QELMathPointf max,
                     const PartitionJob& job, const std::vector<std::size_t>& order,
                     const std::vector<unsigned short>& packedNormals, PartitionLists& lists,
                     std::vector<PartTree>& parts)
{
    return ParallelFor(order.size(), job.workers,
                       [&](std::size_t i)
                       {
                           const std::size_t p = order[i];
                           const Partition part{job.depth, job.single ? job.number : p};
                           const bool done = VoxelisePartition(soup, min, max, part, lists[p],
                                                               packedNormals, parts[p]);
                           std::vector<std::uint32_t>().swap(lists[p]);
                           return done;
                       });
}

// The parts that hold nodes, in partition order.
std::vector<const PartTree*> NonEmptyParts(const std::vector<PartTree>& parts, std::size_t count)
{
    std::vector<const PartTree*> inputs;
    inputs.reserve(count);
    for (const PartTree& part : parts)
    {
        if (!part.levels.empty())
        {
            inputs.push_back(&part);
        }
    }
    return inputs;
}

// Copies gathered in pieces and made in one step on the workers: the levels' arrays are
// fresh memory, whose page faults the workers then share.
class ChunkedCopies
{
public:
    // False, with the pieces so far kept, when memory runs out.
    [[nodiscard]] bool Add(void* to, const void* from, std::size_t bytes)
    {
        try
        {
            for (std::size_t at = 0; at < bytes; at += kPiece)
            {
                _pieces.push_back(Piece{static_cast<unsigned char*>(to) + at,
                                        static_cast<const unsigned char*>(from) + at,
                                        std::min(kPiece, bytes - at)});
            }
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
        _bytes += bytes;
        return true;
    }

    void Run(unsigned int workers) const
    {
        // A few megabytes are copied sooner than the workers wake.
        const bool large = _bytes >= kLeastBytes;
        static_cast<void>(ParallelFor(_pieces.size(), large ? workers : 1u,
                                      [this](std::size_t i)
                                      {
                                          const Piece& p = _pieces[i];
                                          std::memcpy(p.to, p.from, p.bytes);
                                          return true;
                                      }));
    }

private:
    static constexpr std::size_t kPiece = std::size_t{1} << 20;
    static constexpr std::size_t kLeastBytes = std::size_t{4} << 20;
    struct Piece
    {
        unsigned char* to;
        const unsigned char* from;
        std::size_t bytes;
    };
    std::vector<Piece> _pieces;
    std::size_t _bytes = 0;
};

} // namespace

std::uint64_t TriangleSoup::Fingerprint() const
{
    std::uint64_t hash = 0xCBF29CE484222325ull;
    const auto mix = [&hash](const Floats& values)
    {
        for (const float value : values)
        {
            unsigned char bytes[sizeof(float)];
            std::memcpy(bytes, &value, sizeof bytes);
            for (const unsigned char byte : bytes)
            {
                hash = (hash ^ byte) * 0x100000001B3ull;
            }
        }
    };
    mix(vertices);
    mix(normals);
    return hash;
}

bool CaptureTriangles(QELRep& scene, std::size_t expectedTriangles, TriangleSoup& soup,
                      std::string& error, unsigned int workers)
{
    const QELSupport support(100, 100, nullptr);
    soup.vertices.reserve(9 * expectedTriangles);
    soup.normals.reserve(3 * expectedTriangles);
    SoupSink sink(soup, workers);
    TriangleCapture capture(support, sink);
    scene.Draw(capture, 1);
    sink.MapDeferred();
    // Lost, not merely outstanding: a dropped push is popped again before the draw ends.
    if (capture.GetNbLostPushes() != 0)
    {
        FailOutOfMemory();
    }
    if (soup.Size() > 0xFFFFFFFEu)
    {
        error = "too many triangles for the partitioned pass";
        return false;
    }
    return true;
}

unsigned int ChoosePartitionDepth(unsigned int workers, unsigned int nbLevels)
{
    unsigned int depth = 0;
    std::uint64_t partitions = 1;
    while (partitions < 4u * static_cast<std::uint64_t>(workers) && depth < 4 && depth < nbLevels)
    {
        ++depth;
        partitions *= 8u;
    }
    return depth;
}

bool RunPartitionedPass(const TriangleSoup& soup, QELMathPointf min, QELMathPointf max,
                        PartitionJob& job, PartTree& out, std::string& error)
{
    error = "out of memory in the partitioned voxel pass";
    QELMathPointf center;
    float halfSize = 0.0f;
    float extent = 0.0f;
    RootCube(min, max, center, halfSize, extent);
    QELMathPointf boxMin = min;
    QELMathPointf boxMax = max;
    const unsigned int nbLevels = QELVizVoxelTree(boxMin, boxMax, 1).GetNbLevels();
    PartitionLists lists;
    if (!SortAdaptively(soup, center, halfSize, nbLevels, job, lists))
    {
        return false;
    }
    std::vector<unsigned short> packedNormals;
    if (!PackNormals(soup, job.workers, packedNormals))
    {
        return false;
    }
    const std::vector<std::size_t> order = LargestFirst(lists);
    job.partitionsRun = static_cast<unsigned int>(order.size());
    std::vector<PartTree> parts(lists.size());
    if (!VoxeliseInOrder(soup, min, max, job, order, packedNormals, lists, parts))
    {
        return false;
    }
    const unsigned int depth = job.single ? 0 : job.depth;
    if (depth == 0 && order.size() == 1 && !parts[order[0]].levels.empty())
    {
        out = std::move(parts[order[0]]); // one tree on the whole cube is the run's tree
    }
    else if (!JoinPartitions(NonEmptyParts(parts, order.size()), depth, nbLevels, job.workers,
                             job.winners, out))
    {
        return false;
    }
    error.clear();
    return true;
}

bool StreamPartTree(const PartTree& tree, const QELMathPointf& center, float halfSize,
                    const QELGraphicAttributeSet& attributes, QELHXBContainer& container,
                    std::string& error, unsigned int workers)
{
    error = "out of memory while building the representation";
    QELVizPtrList<_QELVizVoxelLevel> list;
    ChunkedCopies copies;
    for (const PartLevel& level : tree.levels)
    {
        _QELVizVoxelLevel* entry = new (std::nothrow) _QELVizVoxelLevel();
        const std::size_t count = level.Size();
        if (entry != nullptr)
        {
            entry->_bytes = new (std::nothrow) unsigned char[count];
            entry->_normals = new (std::nothrow) unsigned short[count];
        }
        if (entry == nullptr || entry->_bytes == nullptr || entry->_normals == nullptr ||
            list.Append(entry) == 0)
        {
            QELVizVoxelLevelFree(entry);
            QELVizVoxelLevelListFree(list);
            return false;
        }
        entry->_nbBytes = static_cast<std::uint32_t>(count);
        entry->_reserved = 0;
        if (!copies.Add(entry->_bytes, level.bytes.data(), count) ||
            !copies.Add(entry->_normals, level.normals.data(), count * sizeof(unsigned short)))
        {
            QELVizVoxelLevelListFree(list);
            return false;
        }
    }
    copies.Run(workers);
    QELVizVoxelRep* rep =
        QELVizVoxelRep::FromLevels(center, QELVizVoxelRep::TruncateHalfSize(halfSize), list);
    if (rep == nullptr)
    {
        return false;
    }
    rep->SetGraphicAttributeSet(attributes);
    QELStreamer* streamer = container.GetStreamer();
    if (streamer == nullptr)
    {
        rep->Destroy();
        return false;
    }
    rep->Stream(*streamer, 0);
    rep->Destroy();
    if (streamer->IsFailed())
    {
        return false;
    }
    error.clear();
    return true;
}
