// The .vox palette of a run with attributes: the exported cells' own colours instead of
// the normals' shades. Every distinct colour the cells show is an entry, and so are
// kUncolouredRgba where some cell has no colour and the interior's grey (128, 128, 128,
// 255) where a filled run shows its interior; equal values share one entry. Entries
// are in ascending 0xRRGGBBAA order, so the same cells give the same palette.
//
// Past 255 colours the 255 most used stay (by cell count, the lower value first among
// equals), still in ascending order; every other colour takes the kept one nearest to it
// (least squared distance over the four channels, the lower index first among equals).
#pragma once

#include <cstdint>
#include <vector>

struct CellPaint;

constexpr int kVoxPaletteSize = 255;
constexpr std::uint32_t kVoxInteriorRgba = 0x808080FFu;

struct VoxPalette
{
    std::vector<unsigned char> rgba;  // the RGBA chunk's 256 entries; unused ones 0
    std::vector<unsigned char> index; // per entry of the colours table plus one (0: none)
    int interiorIndex = 0;
};

// `interiorCells` is the number of interior cells the file shows.
VoxPalette MakeVoxPalette(const CellPaint& paint, std::size_t cellCount,
                          std::uint64_t interiorCells);
