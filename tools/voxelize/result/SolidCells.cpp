/*
 * Turns the interior's coarse cubes into finest cells in three ways: a count, a walk that places
 * each cell, and a membership test. The walk descends from the root to a cube's node and then
 * splits the cube until its side is 1. The test keeps one Morton range per cube. Walk and test
 * both rely on a cube's side being a power of two and its corner a multiple of that side, in
 * finest cells.
 */
#include "result/SolidCells.h"

#include "QELVizVoxelGeometry.h"
#include "result/VoxelResult.h"

#include <algorithm>
#include <iterator>

namespace
{

unsigned int Log2(std::uint64_t side)
{
    unsigned int bits = 0;
    for (; side > 1; side >>= 1)
    {
        ++bits;
    }
    return bits;
}

// The octant of the node at (ix, iy, iz) (in units of its own side) below its ancestor
// `up` levels higher.
int OctantAt(std::uint64_t ix, std::uint64_t iy, std::uint64_t iz, unsigned int up)
{
    return static_cast<int>(((ix >> up) & 1u) | (((iy >> up) & 1u) << 1) |
                            (((iz >> up) & 1u) << 2));
}

// The corner's indices name the cube's lowest finest cell, but its centre is that of the whole
// cube; the two meet at side 1. With side 4, the offsets are 0 or 2, then 0 or 1.
void VisitCube(const VoxelCell& corner, std::uint64_t side, float halfSize,
               const std::function<void(const VoxelCell&)>& visit)
{
    if (side == 1)
    {
        visit(corner);
        return;
    }
    const std::uint64_t half = side / 2;
    for (int k = 0; k < 8; ++k)
    {
        VoxelCell child = corner;
        child.ix += (k & 1) != 0 ? half : 0;
        child.iy += (k & 2) != 0 ? half : 0;
        child.iz += (k & 4) != 0 ? half : 0;
        float childHalf = 0.0f;
        ComputeChildPosition(k, corner.center, halfSize, child.center, childHalf);
        VisitCube(child, half, childHalf, visit);
    }
}

// The three coordinates' bits interleaved, x lowest: octant order at every depth.
std::uint64_t Morton(std::uint64_t ix, std::uint64_t iy, std::uint64_t iz)
{
    // Twenty-one bits per axis fill 63 of the 64, so coordinates must stay below 2^21.
    std::uint64_t code = 0;
    for (unsigned int bit = 0; bit < 21; ++bit)
    {
        code |= ((ix >> bit) & 1u) << (3 * bit);
        code |= ((iy >> bit) & 1u) << (3 * bit + 1);
        code |= ((iz >> bit) & 1u) << (3 * bit + 2);
    }
    return code;
}

} // namespace

std::uint64_t CubeCellCount(const std::vector<InteriorCube>& cubes)
{
    std::uint64_t cells = 0;
    for (const InteriorCube& cube : cubes)
    {
        cells += cube.side * cube.side * cube.side;
    }
    return cells;
}

void ForEachInteriorCell(const TreeSection& tree, const std::vector<InteriorCube>& cubes,
                         const std::function<void(const VoxelCell&)>& visit)
{
    for (const InteriorCube& cube : cubes)
    {
        // The cube's own node, reached from the root as the surface's nodes are.
        const unsigned int below = Log2(cube.side);
        // Unsigned, so a side must not exceed 2^nbLevels. With 5 levels and side 4, the node lies
        // at depth 3.
        const unsigned int depth = tree.nbLevels - below;
        VoxelCell corner{cube.ix, cube.iy, cube.iz, tree.center, QELMathPointf(0.0f, 0.0f, 0.0f)};
        float halfSize = tree.halfSize;
        for (unsigned int d = 0; d < depth; ++d)
        {
            const int k =
                OctantAt(cube.ix >> below, cube.iy >> below, cube.iz >> below, depth - 1 - d);
            QELMathPointf center;
            float childHalf = 0.0f;
            ComputeChildPosition(k, corner.center, halfSize, center, childHalf);
            corner.center = center;
            halfSize = childHalf;
        }
        VisitCube(corner, cube.side, halfSize, visit);
    }
}

InteriorLookup::InteriorLookup(const std::vector<InteriorCube>& cubes)
{
    _ranges.reserve(cubes.size());
    for (const InteriorCube& cube : cubes)
    {
        const std::uint64_t first = Morton(cube.ix, cube.iy, cube.iz);
        // An aligned cube's cells have consecutive codes: side 2 at (2, 0, 0) gives 8 up to, but
        // not including, 16.
        _ranges.emplace_back(first, first + cube.side * cube.side * cube.side);
    }
    std::sort(_ranges.begin(), _ranges.end());
}

bool InteriorLookup::Contains(std::uint64_t ix, std::uint64_t iy, std::uint64_t iz) const
{
    const std::uint64_t code = Morton(ix, iy, iz);
    // The last range starting at or before the code; ranges never overlap.
    const auto after =
        std::upper_bound(_ranges.begin(), _ranges.end(), code,
                         [](std::uint64_t c, const std::pair<std::uint64_t, std::uint64_t>& r)
                         { return c < r.first; });
    // No earlier range means the code precedes them all, or the list is empty.
    return after != _ranges.begin() && code < std::prev(after)->second;
}
