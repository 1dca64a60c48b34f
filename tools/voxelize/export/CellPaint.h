// The colour and part of each exported cell, for the exports of a run with attributes.
// The cells of depth d are list d of the attributes, in the same order, so cell i of the
// set is entry i of that list. Header-only past CellPaintOf, so that the OpenVDB module
// reads it without the tool's libraries.
#pragma once

#include "result/CellAttributes.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct CellSet;

// What the exports that must give every cell a colour show for a cell without one: an
// opaque light grey.
inline constexpr std::uint32_t kUncolouredRgba = 0xC0C0C0FFu;

struct CellPaint
{
    const CellAttributes* attributes = nullptr; // null: the run has none
    std::size_t list = 0;

    bool Present() const { return attributes != nullptr; }

    // The cell's colour (0xRRGGBBAA); false when it has none.
    bool Color(std::size_t i, std::uint32_t& rgba) const
    {
        return attributes->Color(list, i, rgba);
    }

    // The cell's colour, or kUncolouredRgba.
    std::uint32_t RgbaOrDefault(std::size_t i) const
    {
        std::uint32_t rgba = kUncolouredRgba;
        return Color(i, rgba) ? rgba : kUncolouredRgba;
    }

    // The index of the cell's part in the parts table; -1 for none.
    std::int32_t Part(std::size_t i) const
    {
        return static_cast<std::int32_t>(attributes->partOf[list][i]) - 1;
    }
};

// The paint of `cells`: none without attributes; false with a one-line `error` where the
// attributes do not hold one entry per cell of the cells' depth.
[[nodiscard]] bool CellPaintOf(const CellAttributes& attributes, const CellSet& cells,
                               CellPaint& paint, std::string& error);
