// The cells' colours and parts in the exports that cannot be read back from Python: the
// OpenVDB colour and part grids, read by OpenVDB, and the .vox palette past 255 colours.
#include "export/CellPaint.h"
#include "export/VoxPalette.h"
#include "export/volume/VdbWriter.h"
#include "result/VoxelCells.h"
#include "result/VoxelResult.h"

#include "QELVizVoxelGeometry.h"

#include <gtest/gtest.h>
#include <openvdb/io/Stream.h>
#include <openvdb/openvdb.h>

#include <sstream>

namespace
{

// Cells 0 .. count - 1 of one list, cell i of colour colourOf[i] (0: none).
CellAttributes OneList(const std::vector<std::uint32_t>& colors,
                       const std::vector<std::uint32_t>& colourOf)
{
    CellAttributes a;
    a.present = true;
    a.colors = colors;
    a.parts.resize(2);
    a.colorOf = {colourOf};
    a.partOf = {std::vector<std::uint32_t>(colourOf.size(), 0)};
    for (std::size_t i = 0; i < colourOf.size(); ++i)
    {
        a.partOf[0][i] = static_cast<std::uint32_t>(i % 3); // none, the first part, the second
    }
    return a;
}

std::uint32_t PaletteEntry(const VoxPalette& palette, int index)
{
    const unsigned char* p = &palette.rgba[static_cast<std::size_t>(index - 1) * 4];
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

TEST(VdbColourGrids, HoldEachCellsColourAndPartAndLeaveTheRestInactive)
{
    TreeSection tree;
    tree.nbLevels = 1;
    tree.center = QELMathPointf(0.0f, 0.0f, 0.0f);
    tree.halfSize = 2.0f;
    tree.halfSizeInt = 2;
    tree.levels = {VoxelLevelData{{0xFF}, {QELVizCompressNormal(0.0f, 0.0f, 1.0f)}}};
    CellSet cells;
    std::string error;
    ASSERT_TRUE(ExtractFinestCells(tree, cells, error)) << error;
    CellAttributes a = OneList({0x00FF80FFu, 0xFF000080u}, {0, 1, 2, 1, 0, 2, 2, 1});
    a.colorOf.insert(a.colorOf.begin(), std::vector<std::uint32_t>{1}); // the root's list
    a.partOf.insert(a.partOf.begin(), std::vector<std::uint32_t>{1});
    CellPaint paint;
    ASSERT_TRUE(CellPaintOf(a, cells, paint, error)) << error;

    std::vector<unsigned char> bytes;
    ASSERT_TRUE(FormatVdb(cells, tree, {}, "m.obj", paint, bytes, error)) << error;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    const openvdb::GridPtrVecPtr grids = openvdb::io::Stream(in).getGrids();
    ASSERT_EQ(grids->size(), 4u) << "occupancy, normal, color, part";
    const auto colours = openvdb::GridBase::grid<openvdb::Vec3SGrid>((*grids)[2]);
    const auto parts = openvdb::GridBase::grid<openvdb::Int32Grid>((*grids)[3]);
    ASSERT_NE(colours, nullptr);
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(colours->getName(), "color");
    EXPECT_EQ(parts->getName(), "part");
    EXPECT_EQ(colours->activeVoxelCount(), 6u);
    EXPECT_EQ(parts->activeVoxelCount(), 5u);
    EXPECT_EQ(parts->background(), -1);
    for (std::size_t i = 0; i < cells.cells.size(); ++i)
    {
        const VoxelCell& cell = cells.cells[i];
        const openvdb::Coord at(static_cast<int>(cell.ix), static_cast<int>(cell.iy),
                                static_cast<int>(cell.iz));
        const std::uint32_t c = a.colorOf[1][i];
        ASSERT_EQ(colours->tree().isValueOn(at), c != 0) << "cell " << i;
        if (c != 0)
        {
            const openvdb::Vec3s rgb = colours->tree().getValue(at);
            const openvdb::Vec3s expected = c == 1 ? openvdb::Vec3s(0.0f, 1.0f, 128.0f / 255.0f)
                                                   : openvdb::Vec3s(1.0f, 0.0f, 0.0f);
            EXPECT_EQ(rgb, expected) << "cell " << i;
        }
        EXPECT_EQ(parts->tree().getValue(at), static_cast<int>(a.partOf[1][i]) - 1);
    }
}

TEST(VoxColourPalette, ListsTheColoursShownAscendingWithTheUncolouredAndInteriorEntries)
{
    // Colour 2 is never shown, so it takes no entry.
    const CellAttributes a = OneList({0x10203040u, 0x80808080u, 0xF0000FFFu}, {3, 0, 1, 3, 1});
    const CellPaint paint{&a, 0};
    const VoxPalette palette = MakeVoxPalette(paint, 5, 7);
    const std::uint32_t expected[] = {0x10203040u, 0x808080FFu, kUncolouredRgba, 0xF0000FFFu};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(PaletteEntry(palette, k + 1), expected[k]) << "entry " << k + 1;
    }
    EXPECT_EQ(PaletteEntry(palette, 5), 0u) << "the rest unused";
    EXPECT_EQ(palette.index[1], 1);
    EXPECT_EQ(palette.index[0], 3);
    EXPECT_EQ(palette.index[3], 4);
    EXPECT_EQ(palette.interiorIndex, 2);
    EXPECT_EQ(MakeVoxPalette(paint, 5, 0).interiorIndex, 0) << "no interior, no grey";
}

// Colour i is (i << 8) | 0xFF, its green and blue the 16 bits of i; `twice` colours are used by
// two cells, the rest by one.
struct ManyColoursCase
{
    const char* name;
    std::uint32_t colours;
    std::uint32_t twice;
    std::uint32_t dropped;     // the first colour not kept
    std::uint32_t droppedGoes; // the palette index it takes
    std::uint32_t lastDropped; // another not kept
    std::uint32_t lastGoes;
};

const ManyColoursCase kManyColours[] = {
    // All used once: the lower values stay, and 0x0000FFFF goes to its neighbour 0x0000FEFF.
    {"TiesKeepTheLowerValues", 256, 0, 255, 255, 255, 255},
    // The most used stay: colours 0 .. 44 drop out. Colour 0 (G 0, B 0) is nearest colour
    // 256 (G 1, B 0), entry 212, not colour 45 (B 45); colour 44 takes colour 45, entry 1.
    {"TheMostUsedStay", 300, 255, 0, 212, 44, 1},
};

void PrintTo(const ManyColoursCase& c, std::ostream* os)
{
    *os << c.name;
}

class VoxManyColours : public ::testing::TestWithParam<ManyColoursCase>
{
};

TEST_P(VoxManyColours, KeepsTheMostUsedAndSendsTheRestToTheNearest)
{
    const ManyColoursCase& c = GetParam();
    std::vector<std::uint32_t> colors, colourOf;
    for (std::uint32_t i = 0; i < c.colours; ++i)
    {
        colors.push_back(i << 8 | 0xFF);
        colourOf.push_back(i + 1);
        if (i >= c.colours - c.twice)
        {
            colourOf.push_back(i + 1);
        }
    }
    const CellAttributes a = OneList(colors, colourOf);
    const VoxPalette palette = MakeVoxPalette(CellPaint{&a, 0}, colourOf.size(), 0);
    const std::uint32_t firstKept = c.twice > 0 ? c.colours - c.twice : 0;
    for (int k = 1; k <= kVoxPaletteSize; ++k)
    {
        ASSERT_EQ(PaletteEntry(palette, k),
                  (firstKept + static_cast<std::uint32_t>(k) - 1) << 8 | 0xFF)
            << "entry " << k;
        ASSERT_EQ(palette.index[firstKept + static_cast<std::uint32_t>(k)], k);
    }
    EXPECT_EQ(palette.index[c.dropped + 1], c.droppedGoes);
    EXPECT_EQ(palette.index[c.lastDropped + 1], c.lastGoes);
}

INSTANTIATE_TEST_SUITE_P(Cases, VoxManyColours, ::testing::ValuesIn(kManyColours));

} // namespace
