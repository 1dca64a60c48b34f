// .vox writer. Layout: "VOX " and version 150, then the MAIN chunk whose
// children are, for each model, SIZE and XYZI, then the scene graph (nTRN,
// nGRP, nTRN + nSHP per model) when there is more than one model, then RGBA.
// Every chunk is id, content size, children size, content, children; all ints
// little-endian. A transform's translation anchors the centre of its model,
// so each block's translation is its origin plus half its size.
#include "export/VoxWriter.h"

#include "export/VoxPalette.h"
#include "result/SolidCells.h"
#include "result/VoxelCells.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>

namespace
{

constexpr std::uint64_t kBlock = 256;
constexpr int kShades = 6;

using Bytes = std::vector<unsigned char>;

void PutInt(Bytes& out, std::int64_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
    {
        out.push_back(static_cast<unsigned char>(bits >> shift));
    }
}

void PutString(Bytes& out, const std::string& text)
{
    PutInt(out, static_cast<std::int64_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

void PutChunk(Bytes& out, const char* id, const Bytes& content, const Bytes& children = Bytes())
{
    out.insert(out.end(), id, id + 4);
    PutInt(out, static_cast<std::int64_t>(content.size()));
    PutInt(out, static_cast<std::int64_t>(children.size()));
    out.insert(out.end(), content.begin(), content.end());
    out.insert(out.end(), children.begin(), children.end());
}

struct Block
{
    std::uint64_t bx, by, bz;
    std::uint64_t sx = 0, sy = 0, sz = 0; // size in cells, 1 .. 256
    Bytes voxels;                         // x, y, z, colour index per voxel
    std::size_t count = 0;
};

Bytes TransformNode(int id, int child, const std::string& translation)
{
    Bytes c;
    PutInt(c, id);
    PutInt(c, 0); // no node attributes
    PutInt(c, child);
    PutInt(c, -1); // reserved id
    PutInt(c, translation.empty() ? -1 : 0);
    PutInt(c, 1); // one frame
    if (translation.empty())
    {
        PutInt(c, 0);
    }
    else
    {
        PutInt(c, 1);
        PutString(c, "_t");
        PutString(c, translation);
    }
    return c;
}

Bytes Palette()
{
    Bytes c;
    for (int index = 1; index <= 256; ++index)
    {
        const int i = index - 1;
        unsigned char rgb[3] = {128, 128, 128};
        if (i < kShades * kShades * kShades)
        {
            rgb[0] = static_cast<unsigned char>(40 + (i / (kShades * kShades)) * 43);
            rgb[1] = static_cast<unsigned char>(40 + ((i / kShades) % kShades) * 43);
            rgb[2] = static_cast<unsigned char>(40 + (i % kShades) * 43);
        }
        c.insert(c.end(), rgb, rgb + 3);
        c.push_back(255);
    }
    return c;
}

int Shade(float component)
{
    const long shade = std::lround((static_cast<double>(component) + 1.0) * 0.5 * (kShades - 1));
    return static_cast<int>(shade < 0 ? 0 : (shade > kShades - 1 ? kShades - 1 : shade));
}

} // namespace

int VoxPaletteIndex(float nx, float ny, float nz)
{
    return 1 + Shade(nx) * kShades * kShades + Shade(ny) * kShades + Shade(nz);
}

namespace
{

using Blocks = std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>, Block>;

// The occupied box, whose lowest corner counts the blocks' cells.
struct Box
{
    std::uint64_t lo[3] = {UINT64_MAX, UINT64_MAX, UINT64_MAX};
    std::uint64_t hi[3] = {0, 0, 0};
};

void AddVoxel(Blocks& blocks, const Box& box, const VoxelCell& cell, int colour)
{
    const std::uint64_t local[3] = {cell.ix - box.lo[0], cell.iy - box.lo[1], cell.iz - box.lo[2]};
    const auto key = std::make_tuple(local[0] / kBlock, local[1] / kBlock, local[2] / kBlock);
    Block& block = blocks[key];
    block.bx = std::get<0>(key);
    block.by = std::get<1>(key);
    block.bz = std::get<2>(key);
    std::uint64_t* size[3] = {&block.sx, &block.sy, &block.sz};
    const std::uint64_t origin[3] = {block.bx * kBlock, block.by * kBlock, block.bz * kBlock};
    for (int a = 0; a < 3; ++a)
    {
        const std::uint64_t span = box.hi[a] - box.lo[a] + 1 - origin[a];
        *size[a] = span < kBlock ? span : kBlock;
        block.voxels.push_back(static_cast<unsigned char>(local[a] - origin[a]));
    }
    block.voxels.push_back(static_cast<unsigned char>(colour));
    ++block.count;
}

void Extend(Box& box, const std::uint64_t lo[3], std::uint64_t side)
{
    for (int a = 0; a < 3; ++a)
    {
        box.lo[a] = lo[a] < box.lo[a] ? lo[a] : box.lo[a];
        box.hi[a] = lo[a] + side - 1 > box.hi[a] ? lo[a] + side - 1 : box.hi[a];
    }
}

// The solid's box in blocks of at most 256 cells a side, one model each: the surface cells
// in their order, then the interior's. A fill's interior lies within the surface's box;
// the box takes it in all the same, whatever a container says.
Blocks SplitIntoBlocks(const CellSet& cells, const TreeSection& tree,
                       const std::vector<InteriorCube>& interior, const VoxPalette* palette,
                       const CellPaint& paint)
{
    Box box;
    for (const VoxelCell& cell : cells.cells)
    {
        const std::uint64_t at[3] = {cell.ix, cell.iy, cell.iz};
        Extend(box, at, 1);
    }
    for (const InteriorCube& cube : interior)
    {
        const std::uint64_t at[3] = {cube.ix, cube.iy, cube.iz};
        Extend(box, at, cube.side);
    }
    Blocks blocks;
    for (std::size_t i = 0; i < cells.cells.size(); ++i)
    {
        const VoxelCell& cell = cells.cells[i];
        AddVoxel(blocks, box, cell,
                 palette != nullptr ? palette->index[paint.attributes->colorOf[paint.list][i]]
                                    : VoxPaletteIndex(cell.normal.x, cell.normal.y, cell.normal.z));
    }
    const int interiorIndex = palette != nullptr ? palette->interiorIndex : kVoxInteriorIndex;
    ForEachInteriorCell(tree, interior,
                        [&blocks, &box, interiorIndex](const VoxelCell& cell)
                        { AddVoxel(blocks, box, cell, interiorIndex); });
    if (blocks.empty())
    {
        // Readers expect at least one model: an empty grid is one empty cell.
        Block& empty = blocks[std::make_tuple(0, 0, 0)];
        empty.bx = empty.by = empty.bz = 0;
        empty.sx = empty.sy = empty.sz = 1;
    }
    return blocks;
}

void PutModels(Bytes& children, const Blocks& blocks)
{
    for (const auto& entry : blocks)
    {
        const Block& block = entry.second;
        Bytes size;
        PutInt(size, static_cast<std::int64_t>(block.sx));
        PutInt(size, static_cast<std::int64_t>(block.sy));
        PutInt(size, static_cast<std::int64_t>(block.sz));
        PutChunk(children, "SIZE", size);
        Bytes xyzi;
        PutInt(xyzi, static_cast<std::int64_t>(block.count));
        xyzi.insert(xyzi.end(), block.voxels.begin(), block.voxels.end());
        PutChunk(children, "XYZI", xyzi);
    }
}

// Root transform 0 over group 1; model i hangs under transform 2 + 2i and shape 3 + 2i.
void PutSceneGraph(Bytes& children, const Blocks& blocks)
{
    const int models = static_cast<int>(blocks.size());
    PutChunk(children, "nTRN", TransformNode(0, 1, std::string()));
    Bytes group;
    PutInt(group, 1);
    PutInt(group, 0);
    PutInt(group, models);
    for (int i = 0; i < models; ++i)
    {
        PutInt(group, 2 + 2 * i);
    }
    PutChunk(children, "nGRP", group);
    int i = 0;
    for (const auto& entry : blocks)
    {
        const Block& b = entry.second;
        const std::string t = std::to_string(b.bx * kBlock + b.sx / 2) + " " +
                              std::to_string(b.by * kBlock + b.sy / 2) + " " +
                              std::to_string(b.bz * kBlock + b.sz / 2);
        PutChunk(children, "nTRN", TransformNode(2 + 2 * i, 3 + 2 * i, t));
        Bytes shape;
        PutInt(shape, 3 + 2 * i);
        PutInt(shape, 0);
        PutInt(shape, 1);
        PutInt(shape, i);
        PutInt(shape, 0);
        PutChunk(children, "nSHP", shape);
        ++i;
    }
}

} // namespace

std::vector<unsigned char> FormatVox(const CellSet& cells, const TreeSection& tree,
                                     const std::vector<InteriorCube>& interior,
                                     std::size_t* modelCount, const CellPaint& paint)
{
    const std::uint64_t interiorCells = CubeCellCount(interior);
    VoxPalette palette;
    if (paint.Present())
    {
        palette = MakeVoxPalette(paint, cells.cells.size(), interiorCells);
    }
    const Blocks blocks =
        SplitIntoBlocks(cells, tree, interior, paint.Present() ? &palette : nullptr, paint);
    Bytes children;
    PutModels(children, blocks);
    if (blocks.size() > 1)
    {
        PutSceneGraph(children, blocks);
    }
    PutChunk(children, "RGBA", paint.Present() ? palette.rgba : Palette());

    Bytes out = {'V', 'O', 'X', ' '};
    PutInt(out, 150);
    PutChunk(out, "MAIN", Bytes(), children);
    if (modelCount != nullptr)
    {
        *modelCount = blocks.size();
    }
    return out;
}
