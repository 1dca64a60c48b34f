// The cells of one depth of a tree, expanded from its encoded levels: integer
// grid coordinates, centres and decoded normals. This is what the PLY, .vox and
// PNG exports draw: the finest cells by default, a coarser depth on request.
//
// The finest cells are the leaves (depth n); they carry no normal of their own,
// so each takes its parent's, the last level's packed normal. A cell above the
// leaves has its own, the packed normal of its node one level down. Centres
// come from ComputeChildPosition, step by step from the root, so they are the
// library's own single-precision values.
#pragma once

#include "QELMathPointf.h"

#include <cstdint>
#include <string>
#include <vector>

struct TreeSection;

struct VoxelCell
{
    std::uint64_t ix = 0, iy = 0, iz = 0; // 0 .. 2^n - 1 along x, y, z
    QELMathPointf center;
    QELMathPointf normal; // unit vector
};

struct CellSet
{
    float halfSize = 0.0f;       // of every cell
    unsigned int nbLevels = 0;   // the cells' depth: grid coordinates run to 2^nbLevels
    unsigned int treeLevels = 0; // the tree's level count n
    std::vector<VoxelCell> cells;
};

// Empty when no triangle reached the leaves. False with `error` when the levels
// contradict each other or there are too many to address.
[[nodiscard]] bool ExtractFinestCells(const TreeSection& tree, CellSet& cells, std::string& error);

// The cells at `depth` (1 = the root's children, n = the leaves). False with
// `error` also when the tree has no such depth.
[[nodiscard]] bool ExtractCells(const TreeSection& tree, unsigned int depth, CellSet& cells,
                                std::string& error);
