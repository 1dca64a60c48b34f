/*
 * Lists the solid interior of a voxel result as octree nodes and turns those nodes into cells at a
 * chosen depth. ListInteriorNodes stores each node as a level and a cell position on that level's
 * own grid. ExpandInterior and PaintInterior both walk the list through ForEachCubeAt, which
 * rescales nodes to the wanted depth and leaves out finer ones; the first writes coordinates, the
 * second marks bytes in a dense grid.
 */
#include "InteriorArrays.h"

#include "base/MemorySize.h"

#include <cstring>

namespace
{

// The side, in cells of `depth`, of a node of `level` no finer than it.
std::uint64_t SideAt(std::int32_t level, unsigned int depth)
{
    // Each level halves the side, so a node of level 3 seen at depth 5 is 1 << 2 = 4 cells wide. A
    // level above `depth` would make the shift count wrap, which is why the caller skips such
    // nodes first.
    return std::uint64_t{1} << (depth - static_cast<unsigned int>(level));
}

// Calls `cube(x, y, z, side)` for each node of `depth` or coarser, on the grid of `depth`.
template <typename Cube>
void ForEachCubeAt(const InteriorNodes& nodes, unsigned int depth, const Cube& cube)
{
    for (std::size_t i = 0; i < nodes.levels.size(); ++i)
    {
        if (static_cast<unsigned int>(nodes.levels[i]) > depth)
        {
            continue;
        }
        // A node at cell (1, 2, 3) of level 3 starts at (4, 8, 12) with side 4 on the grid of
        // depth 5.
        const std::uint64_t side = SideAt(nodes.levels[i], depth);
        const std::int32_t* c = &nodes.cells[3 * i];
        cube(static_cast<std::uint64_t>(c[0]) * side, static_cast<std::uint64_t>(c[1]) * side,
             static_cast<std::uint64_t>(c[2]) * side, side);
    }
}

} // namespace

InteriorNodes ListInteriorNodes(const VoxelResult& result)
{
    InteriorNodes nodes;
    const unsigned int levels = result.tree.nbLevels;
    for (const InteriorCube& cube : InteriorCubes(result.tree, result.interior))
    {
        // Each halving of the side climbs one level from the finest: with 10 levels, a cube of
        // side 8 halves three times and lands on level 7. Dividing its corner by the side then
        // gives its position on that level's grid.
        unsigned int depth = levels;
        for (std::uint64_t side = cube.side; side > 1; side >>= 1)
        {
            --depth;
        }
        nodes.levels.push_back(static_cast<std::int32_t>(depth));
        nodes.cells.insert(nodes.cells.end(), {static_cast<std::int32_t>(cube.ix / cube.side),
                                               static_cast<std::int32_t>(cube.iy / cube.side),
                                               static_cast<std::int32_t>(cube.iz / cube.side)});
    }
    return nodes;
}

bool ExpandInterior(const InteriorNodes& nodes, unsigned int depth, std::uint64_t limitBytes,
                    std::vector<std::int32_t>& cells, std::string& error)
{
    double count = 0.0; // past 21 levels a node's cells leave 64 bits
    // The first pass only counts, so the limit is tested before any memory is taken. A node of
    // side 4 adds 64 cells, or 768 bytes at three int32 each.
    ForEachCubeAt(nodes, depth,
                  [&](std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t side)
                  { count += static_cast<double>(side * side) * static_cast<double>(side); });
    const double bytes = 3.0 * sizeof(std::int32_t) * count;
    // A limit of 0 means no limit. On refusal `cells` is left untouched.
    if (limitBytes != 0 && bytes > static_cast<double>(limitBytes))
    {
        error = "the interior cells of level " + std::to_string(depth) + " (" +
                std::to_string(static_cast<unsigned long long>(count)) + ") would take " +
                FormatMemorySize(static_cast<std::uint64_t>(bytes)) + ", more than " +
                FormatMemorySize(limitBytes) + ": use interior_nodes() or a coarser level";
        return false;
    }
    cells.clear();
    cells.reserve(static_cast<std::size_t>(3.0 * count));
    ForEachCubeAt(nodes, depth,
                  [&](std::uint64_t x0, std::uint64_t y0, std::uint64_t z0, std::uint64_t side)
                  {
                      // Cells come out node by node, with z running fastest inside each node, so
                      // the list as a whole follows the order of the nodes and is not sorted by
                      // coordinate.
                      for (std::uint64_t x = x0; x < x0 + side; ++x)
                      {
                          for (std::uint64_t y = y0; y < y0 + side; ++y)
                          {
                              for (std::uint64_t z = z0; z < z0 + side; ++z)
                              {
                                  cells.insert(cells.end(), {static_cast<std::int32_t>(x),
                                                             static_cast<std::int32_t>(y),
                                                             static_cast<std::int32_t>(z)});
                              }
                          }
                      }
                  });
    return true;
}

// The grid must hold n * n * n bytes with n = 2^depth. Only interior cells are written, so other
// bytes keep what the caller put there.
void PaintInterior(const InteriorNodes& nodes, unsigned int depth, unsigned char* grid)
{
    const std::uint64_t n = std::uint64_t{1} << depth;
    ForEachCubeAt(nodes, depth,
                  [&](std::uint64_t x0, std::uint64_t y0, std::uint64_t z0, std::uint64_t side)
                  {
                      for (std::uint64_t x = x0; x < x0 + side; ++x)
                      {
                          for (std::uint64_t y = y0; y < y0 + side; ++y)
                          {
                              // Cells along z are adjacent, so one call fills a whole run: at
                              // depth 2, x = 1, y = 2, z0 = 0 and side 2 set bytes 24 and 25.
                              std::memset(grid + (x * n + y) * n + z0, 1, side);
                          }
                      }
                  });
}
