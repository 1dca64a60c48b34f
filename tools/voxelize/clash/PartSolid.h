// One part's solid on the run's lattice: its triangles fed to a tree of their own on the
// run's box, which takes every cell decision as the run's tree does (a node's cells depend
// only on its triangles and its place), so its surface cells are exactly the cells its
// triangles reach in the run; the interior of that surface filled on its own
// (fill/InteriorFill.h). Kept as runs of finest cells in Morton order (the octant path,
// x in bit 0), where a node of any level is one run, so two solids meet by one merge; the
// whole solid is far fewer runs than its surface alone, whose cells it joins.
#pragma once

#include "QELMathPointf.h"

#include <cstdint>
#include <vector>

// The deepest tree whose finest cells' Morton codes fit 63 bits.
inline constexpr unsigned int kClashMaxLevels = 21;

struct CellRun
{
    std::uint64_t begin = 0, end = 0; // Morton codes [begin, end)
};

// Finest cells [low, high] along each axis.
struct CellBox
{
    std::uint32_t low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
};

struct PartSolid
{
    CellBox box;                   // its surface cells', which hold the interior
    std::vector<CellRun> solid;    // surface and interior cells
    std::vector<CellRun> interior; // its interior cells alone
};

// The Morton code of finest cell (x, y, z).
std::uint64_t MortonCode(std::uint32_t x, std::uint32_t y, std::uint32_t z);

// The solid of the triangles `vertices` (9 floats each, world space as drawn) on the box
// (min, max) of the run. Throws std::bad_alloc when memory runs out.
PartSolid MakePartSolid(const std::vector<float>& vertices, QELMathPointf min, QELMathPointf max);
