// The cells' parts and colours as a script's arrays: for the cells of one depth, in the
// order the cell arrays list them, each cell's RGBA bytes and its part's index.
#pragma once

#include "result/CellAttributes.h"

#include <cstdint>
#include <vector>

struct AttributeArrays
{
    bool made = false;
    std::vector<std::uint8_t> colors;  // r, g, b, a per cell; all 0 for none
    std::vector<std::int32_t> partIds; // an index into the parts; -1 for none
};

// The cells of `depth` (1 .. levels) take list `depth`: the nodes of that depth in the
// tree's order, or at the finest depth the finest cells, the same order as the cells.
AttributeArrays ExpandAttributes(const CellAttributes& attributes, unsigned int depth);
