// The solid of a filled run (its surface cells and its interior) as the exports need it:
// the interior's finest cells one by one, for the formats that list cells, and a test of
// whether a cell is interior, for the glTF faces. The interior stays in its coarse nodes
// until a cell is asked for: a filled run may hold hundreds of millions of them.
#pragma once

#include "result/InteriorSection.h"
#include "result/VoxelCells.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

struct TreeSection;

// The finest cells of `cubes`.
std::uint64_t CubeCellCount(const std::vector<InteriorCube>& cubes);

// Calls `visit` for every finest cell of `cubes` (InteriorCubes' list), cube by cube, each
// cube's cells depth first with octants ascending. Centres are placed as the surface's
// cells are, by ComputeChildPosition step by step from the root; normals are zero.
void ForEachInteriorCell(const TreeSection& tree, const std::vector<InteriorCube>& cubes,
                         const std::function<void(const VoxelCell&)>& visit);

// Whether a finest cell lies in one of the interior's nodes: each node is a range of the
// cells' Morton codes, so a sorted list of ranges answers in one binary search.
class InteriorLookup
{
public:
    explicit InteriorLookup(const std::vector<InteriorCube>& cubes);
    bool Contains(std::uint64_t ix, std::uint64_t iy, std::uint64_t iz) const;

private:
    // Each node's first code and one past its last, ascending.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> _ranges;
};
