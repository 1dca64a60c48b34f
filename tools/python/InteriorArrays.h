// The interior of a filled voxelisation as a script's arrays: its nodes, each on its own
// level's grid, and the wholly interior cells of any level, expanded from those nodes.
#pragma once

#include "result/VoxelResult.h"

#include <cstdint>
#include <string>
#include <vector>

// Every interior node in the section's order (coarsest level first, each level in its
// parents' order, octants ascending): its level (1 .. levels, the --level count) and its
// integer coordinates on that level's grid.
struct InteriorNodes
{
    std::vector<std::int32_t> levels;
    std::vector<std::int32_t> cells; // x, y, z per node
};
InteriorNodes ListInteriorNodes(const VoxelResult& result);

// The cells of `depth` (1 .. levels) that lie wholly inside: each node of that depth or
// coarser, in node order, expanded into its cells of `depth` with z fastest, then y, then
// x. Nodes finer than `depth` lie in surface cells and give none. False with `error`
// when they would take more than `limitBytes`.
[[nodiscard]] bool ExpandInterior(const InteriorNodes& nodes, unsigned int depth,
                                  std::uint64_t limitBytes, std::vector<std::int32_t>& cells,
                                  std::string& error);

// Sets the interior cells of `depth` in a dense grid of side 2^depth indexed [x][y][z]
// (z fastest), one byte per cell.
void PaintInterior(const InteriorNodes& nodes, unsigned int depth, unsigned char* grid);
