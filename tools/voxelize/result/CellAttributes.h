// The cells' attributes as the exporters read them: a table of parts, a table of
// colours, and for every node of every level and for every finest cell the index of
// its part and of its colour (0 = none, otherwise the table's entry plus 1). A cell's
// attributes are those of the triangle that gave it its normal: for a node, the one
// whose packed normal the level stores; for a finest cell, the largest triangle touching
// it, first among equals (the nodes' own rule).
//
// List d < n holds the nodes of depth d in the level's order; list n the finest cells,
// in the order of the set bits of level n - 1 (parents in order, octants ascending).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kAttributeContainerName = "VoxelAttributes";

struct CellPart
{
    std::string path; // the names from the scene's root down to the part, joined by '/'
    std::string name; // the part's own name ("" when the file gives none)
    bool hasColor = false;
    std::uint32_t rgba = 0; // 0xRRGGBBAA: the colour of the part's first coloured instance
};

struct CellAttributes
{
    bool present = false;                            // the container has the section
    std::vector<CellPart> parts;                     // index i + 1 in the cells
    std::vector<std::uint32_t> colors;               // distinct 0xRRGGBBAA, ascending; index i + 1
    std::vector<std::vector<std::uint32_t>> partOf;  // n + 1 lists, as above
    std::vector<std::vector<std::uint32_t>> colorOf; // the same sizes

    // The colour of cell `i` of list `list`; false when it has none.
    bool Color(std::size_t list, std::size_t i, std::uint32_t& rgba) const
    {
        const std::uint32_t c = colorOf[list][i];
        if (c == 0)
        {
            return false;
        }
        rgba = colors[c - 1];
        return true;
    }
};

// Finest cells with a colour, and finest cells with a part.
std::uint64_t ColoredFinestCells(const CellAttributes& attributes);
std::uint64_t FinestCellsWithPart(const CellAttributes& attributes);
