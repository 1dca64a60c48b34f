// The exporters and readers of voxelize, in-process: the dump's exact text,
// the finest-cell expansion, the PLY, .vox and PNG encodings read back by a
// parser (libpng for the picture), and the run record's bytes.
#include "QELStreamer.h"
#include "QELVizVoxelGeometry.h"
#include "export/DumpWriter.h"
#include "export/PlyWriter.h"
#include "export/PngWriter.h"
#include "export/VoxWriter.h"
#include "result/RunRecord.h"
#include "result/VoxelCells.h"
#include "result/VoxelResult.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>

namespace
{

// The tests compare unpacked axis normals with exactly 1 or -1, so the fixtures keep to the six
// axis directions. A slanted normal would need a tolerance, because 16 bits can't hold every
// direction.
unsigned short Pack(float x, float y, float z)
{
    return QELVizCompressNormal(x, y, z);
}

// Two leaves of a two-level tree on the cube centre (0, 0, 0), half 4: the
// root has children in octants 0 and 7, each with one child in the same octant.
TreeSection TwoLeafTree()
{
    // Each node has one child-mask byte and one normal. The set bits of a level give the number of
    // nodes one level down: 0x81 has bits 0 and 7 set, so level 1 holds two bytes, the first for
    // octant 0 and the second for octant 7. Halving 4 twice gives leaves of half size 1, centred
    // at -3 and 3 on each axis.
    TreeSection tree;
    tree.nbLevels = 2;
    tree.center = QELMathPointf(0.0f, 0.0f, 0.0f);
    tree.halfSize = 4.0f;
    tree.halfSizeInt = 4;
    // The three normals all differ, so a reader that takes a normal from the wrong node or the
    // wrong level is caught.
    tree.levels = {VoxelLevelData{{0x81}, {Pack(0, 0, 1)}},
                   VoxelLevelData{{0x01, 0x80}, {Pack(1, 0, 0), Pack(0, 0, -1)}}};
    tree.nbBoxes = {2, 2};
    return tree;
}

TEST(VoxelizeDump, WritesTheDocumentedTextExactly)
{
    VoxelResult r;
    // The expected text opens with the three # lines for the input name, the triangles and the
    // cell size, filled from the fields set here.
    r.hasRunRecord = true;
    r.inputName = "part\nname.stl"; // a line break must not escape its comment line
    r.triangles = 12;
    r.sizeInMM = 2.5f;
    r.tree = TwoLeafTree();
    // 0.1 has no exact float form. Nine significant digits, 0.100000001, are enough to read the
    // same float back, which shorter output would not guarantee.
    r.tree.center.x = 0.1f;
    // The box section has its own depth, centre and levels, so its values are set apart from the
    // tree's. Its smallest half size, 2, is printed last on the box line, after the two half
    // sizes.
    r.box.present = true;
    r.box.depth = 2;
    r.box.center = QELMathPointf(0.1f, 0.0f, 0.0f);
    r.box.halfSize = 4.0f;
    r.box.halfSizeInt = 4;
    r.box.minHalfSize = 2.0f;
    r.box.levels = {VoxelLevelData{{0x80}, {Pack(0, -1, 0)}},
                    VoxelLevelData{{0x00}, {Pack(0, 0, 1)}}};
    r.box.nodes = {1, 1};
    // The whole string is compared, so order, spacing and the final newline all count. Mask bytes
    // of a level run together as two hex digits each (0x01, 0x80 becomes 0180), while normals take
    // one line each with six decimals.
    EXPECT_EQ(FormatDump(r), "qelviz-voxel-dump 1\n"
                             "# input part?name.stl\n"
                             "# triangles 12\n"
                             "# size-mm 2.5\n"
                             "tree 2 0.100000001 0 0 4 4\n"
                             "level 0 1\n"
                             "81\n"
                             "0.000000 0.000000 1.000000\n"
                             "level 1 2\n"
                             "0180\n"
                             "1.000000 0.000000 0.000000\n"
                             "0.000000 0.000000 -1.000000\n"
                             "nbboxes 2 2\n"
                             "end tree\n"
                             "box 2 0.100000001 0 0 4 4 2\n"
                             "level 0 1\n"
                             "80\n"
                             "0.000000 -1.000000 0.000000\n"
                             "level 1 1\n"
                             "00\n"
                             "0.000000 0.000000 1.000000\n"
                             "nodes 1 1\n"
                             "end box\n");
}

TEST(VoxelizeCells, LeavesTakeTheirParentsNormalAndTheLibrarysCentres)
{
    CellSet cells;
    std::string error;
    // ASSERT rather than EXPECT, because the lines below index into the cells and would read past
    // the end if extraction failed.
    ASSERT_TRUE(ExtractFinestCells(TwoLeafTree(), cells, error)) << error;
    ASSERT_EQ(cells.cells.size(), 2u);
    // The root's half size 4 is halved once per level: 4, 2, 1.
    EXPECT_EQ(cells.halfSize, 1.0f);
    const VoxelCell& a = cells.cells[0];
    const VoxelCell& b = cells.cells[1];
    EXPECT_EQ(a.ix + a.iy + a.iz, 0u);
    // Octant 7 taken twice sets both bits of each index, binary 11, which is 3 on a grid of four
    // cells per axis. The centre follows as -4 + (2 * 3 + 1) * 1 = 3.
    EXPECT_EQ(b.ix, 3u);
    EXPECT_EQ(b.iy, 3u);
    EXPECT_EQ(b.iz, 3u);
    EXPECT_EQ(a.center.x, -3.0f);
    EXPECT_EQ(b.center.z, 3.0f);
    EXPECT_EQ(a.normal.x, 1.0f) << "a leaf's normal is its parent's, the last level's";
    EXPECT_EQ(b.normal.z, -1.0f);
}

// Above the leaves a cell has a normal of its own: its node's, one level down.
TEST(VoxelizeCells, CoarserLevelCellsKeepTheirOwnNormals)
{
    CellSet cells;
    std::string error;
    // Depth 1 stops one level above the leaves, so the half size is 2 and the grid has two cells
    // per axis, with centres at -2 and 2. The normals come from levels[1], whose nodes are these
    // very cells.
    ASSERT_TRUE(ExtractCells(TwoLeafTree(), 1, cells, error)) << error;
    ASSERT_EQ(cells.cells.size(), 2u);
    EXPECT_EQ(cells.halfSize, 2.0f);
    EXPECT_EQ(cells.nbLevels, 1u);
    EXPECT_EQ(cells.cells[0].center.x, -2.0f);
    EXPECT_EQ(cells.cells[1].iz, 1u);
    EXPECT_EQ(cells.cells[0].normal.x, 1.0f);
    EXPECT_EQ(cells.cells[1].normal.z, -1.0f);
    // Valid depths for this tree are 1 and 2. The root (0) and one step past the leaves (3) are
    // the nearest values outside that range, and both must fail with a message that gives the
    // number of levels.
    for (const unsigned int depth : {0u, 3u})
    {
        EXPECT_FALSE(ExtractCells(TwoLeafTree(), depth, cells, error)) << depth;
        EXPECT_NE(error.find("not one of the tree's 2 levels"), std::string::npos) << error;
    }
}

TEST(VoxelizeCells, NoLeavesOrInconsistentLevels)
{
    // nbLevels stays 2 while one level of data remains. That is a valid result with no leaves, so
    // extraction succeeds with an empty set, unlike the inconsistent tree below, which has to
    // fail.
    TreeSection shallow = TwoLeafTree();
    shallow.levels.pop_back(); // no triangle reached the leaves
    CellSet cells;
    std::string error;
    ASSERT_TRUE(ExtractFinestCells(shallow, cells, error));
    EXPECT_TRUE(cells.cells.empty());

    TreeSection broken = TwoLeafTree();
    broken.levels[1].bytes.push_back(0x01); // three parents where the level above makes two
    // The normal is added along with the byte so that the two lists of level 1 still agree in
    // length. The mismatch left to detect is the one with the two bits set in level 0.
    broken.levels[1].normals.push_back(Pack(0, 0, 1));
    EXPECT_FALSE(ExtractFinestCells(broken, cells, error));
    EXPECT_NE(error.find("level 1"), std::string::npos) << error;
}

// Uses EXPECT because GoogleTest's ASSERT macros return without a value and don't compile in a
// function that returns one. On failure the calling test goes on with whatever was extracted.
CellSet Cells(const TreeSection& tree)
{
    CellSet cells;
    std::string error;
    EXPECT_TRUE(ExtractFinestCells(tree, cells, error)) << error;
    return cells;
}

// Copies the bytes instead of casting the pointer, since the offset need not be aligned for a
// float. The value is read in the host's byte order, so the little-endian body matches on a
// little-endian host. The caller makes sure that four bytes exist at the offset.
float FloatAt(const std::vector<unsigned char>& bytes, std::size_t at)
{
    float value = 0.0f;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

TEST(VoxelizePly, HeaderCountsAndBodyAgree)
{
    const std::vector<unsigned char> ply =
        FormatPly(Cells(TwoLeafTree()), TreeSection(), {}, "finest cells");
    const std::string text(ply.begin(), ply.end());
    const std::size_t end = text.find("end_header\n");
    ASSERT_NE(end, std::string::npos);
    // The cut falls after the newline that ends the last property line, so the searches for whole
    // lines, newline on both sides, also work for that one.
    const std::string header = text.substr(0, end);
    // rfind with position 0 can match at the start alone, which makes it a prefix test.
    EXPECT_EQ(header.rfind("ply\nformat binary_little_endian 1.0\n", 0), 0u);
    EXPECT_NE(header.find("\nelement vertex 2\n"), std::string::npos) << header;
    for (const char* p : {"x", "y", "z", "nx", "ny", "nz"})
    {
        EXPECT_NE(header.find(std::string("\nproperty float ") + p + "\n"), std::string::npos) << p;
    }
    const std::size_t body = end + std::strlen("end_header\n");
    // Checked before the floats are read, so that FloatAt stays inside the buffer. Two vertices of
    // six 4-byte floats make 48 bytes, with nothing after them.
    ASSERT_EQ(ply.size() - body, 2u * 24u) << "six floats per vertex";
    // The first leaf: its centre (-3, -3, -3), then its parent's normal +x. This also fixes the
    // order of the six values, which the header search above does not.
    const float first[6] = {-3, -3, -3, 1, 0, 0};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(FloatAt(ply, body + 4 * static_cast<std::size_t>(i)), first[i]) << i;
    }
}

// Same unaligned copy as FloatAt, with the same need for four bytes at the offset. A negative
// length turns into a huge one when callers cast it to size_t.
std::int32_t IntAt(const std::vector<unsigned char>& bytes, std::size_t at)
{
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Starts out as not well formed, so each early return of ParseVox counts as a failure. sizes and
// voxels are filled from separate chunks and are matched by position: entry m of both describes
// model m.
struct VoxChunks
{
    bool wellFormed = false;
    std::vector<std::array<std::int32_t, 3>> sizes;
    std::vector<std::vector<unsigned char>> voxels; // 4 bytes per voxel, per model
    std::map<std::string, int> counts;
};

// Walks MAIN's children; well formed when every chunk fits and they end exactly
// where MAIN says.
VoxChunks ParseVox(const std::vector<unsigned char>& vox)
{
    VoxChunks out;
    // The length test comes first and short-circuits, so the reads after it stay inside the
    // buffer. The 20 bytes are the magic and the version (8) plus MAIN's chunk header (12). MAIN
    // has no content of its own, and its children must fill the rest of the file exactly.
    if (vox.size() < 20 || std::memcmp(vox.data(), "VOX ", 4) != 0 || IntAt(vox, 4) != 150 ||
        std::memcmp(vox.data() + 8, "MAIN", 4) != 0 || IntAt(vox, 12) != 0 ||
        static_cast<std::size_t>(IntAt(vox, 16)) != vox.size() - 20)
    {
        return out;
    }
    std::size_t at = 20;
    // Each step needs a full 12-byte chunk header: a 4-character id, the content length and the
    // length of its children. A shorter tail ends the loop and is caught by the final position
    // check.
    while (at + 12 <= vox.size())
    {
        const std::string id(vox.begin() + static_cast<long>(at),
                             vox.begin() + static_cast<long>(at + 4));
        const std::size_t content = static_cast<std::size_t>(IntAt(vox, at + 4));
        const std::size_t children = static_cast<std::size_t>(IntAt(vox, at + 8));
        // The chunks under MAIN are expected to be a flat list, so one with children of its own is
        // rejected, as is one whose content would run past the end.
        if (children != 0 || at + 12 + content > vox.size())
        {
            return out;
        }
        const std::size_t c = at + 12;
        // Counted before the content is looked at, so chunk kinds this parser doesn't decode, such
        // as RGBA and nSHP, can still be checked by number.
        ++out.counts[id];
        if (id == "SIZE" && content == 12)
        {
            out.sizes.push_back({IntAt(vox, c), IntAt(vox, c + 4), IntAt(vox, c + 8)});
        }
        // The content is a voxel count followed by four bytes per voxel: x, y, z and palette
        // index. The count must agree with the chunk's length; for 44 voxels that is 4 + 4 * 44 =
        // 180 bytes.
        if (id == "XYZI")
        {
            const std::size_t n = static_cast<std::size_t>(IntAt(vox, c));
            if (content != 4 + 4 * n)
            {
                return out;
            }
            out.voxels.emplace_back(vox.begin() + static_cast<long>(c + 4),
                                    vox.begin() + static_cast<long>(c + content));
        }
        at = c + content;
    }
    // False when fewer than 12 bytes are left over after the last chunk.
    out.wellFormed = at == vox.size();
    return out;
}

// A line of touching unit cells along x. The fixed indices 7 and 9 put it away from the grid
// origin, so a model that is 1 deep in y and z shows that the writer measures from the occupied
// cells and not from index 0.
CellSet Row(std::uint64_t length, QELMathPointf normal)
{
    CellSet cells;
    cells.halfSize = 0.5f;
    for (std::uint64_t i = 0; i < length; ++i)
    {
        cells.cells.push_back(
            VoxelCell{i, 7, 9, QELMathPointf(static_cast<float>(i), 7, 9), normal});
    }
    return cells;
}

TEST(VoxelizeVox, SplitsIntoModelsOfAtMost256PerAxis)
{
    struct Case
    {
        const char* name;
        std::uint64_t length;
        std::vector<std::int32_t> widths; // x size of each model
    };
    // Voxel coordinates are single bytes, so a model spans at most 256 per axis. The lengths sit
    // on both sides of that limit: 256 still fits one model, 300 leaves 44 for a second, and 700
    // leaves 700 - 512 = 188 for a third.
    const Case cases[] = {{"OneCell", 1, {1}},
                          {"Exactly256", 256, {256}},
                          {"Split", 300, {256, 44}},
                          {"ThreeBlocks", 700, {256, 256, 188}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QELMathPointf up(0, 0, 1);
        const VoxChunks vox = ParseVox(FormatVox(Row(c.length, up), TreeSection(), {}));
        ASSERT_TRUE(vox.wellFormed);
        // Must hold before the loop, which uses one index for both the models and the expected
        // widths.
        ASSERT_EQ(vox.sizes.size(), c.widths.size());
        std::size_t total = 0;
        for (std::size_t m = 0; m < vox.sizes.size(); ++m)
        {
            EXPECT_EQ(vox.sizes[m][0], c.widths[m]);
            EXPECT_EQ(vox.sizes[m][1], 1);
            EXPECT_EQ(vox.sizes[m][2], 1);
            for (std::size_t v = 0; v < vox.voxels[m].size(); v += 4)
            {
                // Coordinates are relative to the model, so the second block of a split row starts
                // again at 0.
                EXPECT_LT(vox.voxels[m][v], c.widths[m]) << "a voxel lies inside its model";
                EXPECT_EQ(vox.voxels[m][v + 3], VoxPaletteIndex(0, 0, 1));
            }
            total += vox.voxels[m].size() / 4;
        }
        // Catches voxels lost or written twice where the row is split, which the checks on sizes
        // would miss.
        EXPECT_EQ(total, c.length);
        EXPECT_EQ(vox.counts.at("RGBA"), 1);
        // map::at throws for a missing key, and a file with a single model is expected to have no
        // nSHP chunk, so its presence is tested first.
        const int shapes = vox.counts.count("nSHP") != 0 ? vox.counts.at("nSHP") : 0;
        EXPECT_EQ(shapes, c.widths.size() > 1 ? static_cast<int>(c.widths.size()) : 0)
            << "several models need a scene graph to be placed";
    }
}

TEST(VoxelizeVox, EmptyGridIsOneEmptyModelAndAxesGetTheirOwnColours)
{
    // No cells still gives a complete file: one SIZE chunk with an XYZI chunk that holds zero
    // voxels.
    const VoxChunks empty = ParseVox(FormatVox(CellSet(), TreeSection(), {}));
    ASSERT_TRUE(empty.wellFormed);
    ASSERT_EQ(empty.sizes.size(), 1u);
    EXPECT_TRUE(empty.voxels[0].empty());

    std::map<int, int> seen;
    const float axes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& a : axes)
    {
        // In .vox files index 0 stands for no voxel, so usable colours run from 1 to 255. Six
        // distinct keys in the map then show that no two axis directions share a colour.
        const int index = VoxPaletteIndex(a[0], a[1], a[2]);
        EXPECT_GE(index, 1);
        EXPECT_LE(index, 255);
        ++seen[index];
    }
    EXPECT_EQ(seen.size(), 6u);
}

// Pixels are stored as three bytes each, rows from the top down without padding, so pixel (x, y)
// starts at (y * width + x) * 3. The other fields mean something only when ok is true.
struct DecodedPng
{
    bool ok = false;
    png_uint_32 width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

DecodedPng DecodePng(const std::vector<unsigned char>& png)
{
    DecodedPng out;
    png_image image;
    // libpng's simplified interface requires a zeroed structure with its version set before the
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
    {
        return out;
    }
    // The format has to be chosen between the two read calls: PNG_IMAGE_SIZE computes the buffer
    // from it, and the final read converts the pixels to it. The stride 0 passed there means
    // tightly packed rows.
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    out.ok = png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
    out.width = image.width;
    out.height = image.height;
    return out;
}

// Counts pixels that differ from the background grey (245, 245, 245) in at least one channel.
// Changing the writer's background means changing this value and the other places in the PNG tests
// that compare with 245.
std::size_t DrawnPixels(const DecodedPng& image)
{
    std::size_t drawn = 0;
    for (std::size_t i = 0; i < image.rgb.size(); i += 3)
    {
        if (image.rgb[i] != 245 || image.rgb[i + 1] != 245 || image.rgb[i + 2] != 245)
        {
            ++drawn;
        }
    }
    return drawn;
}

TEST(VoxelizePng, ReadableByLibpngWithTheCellsDrawn)
{
    std::vector<unsigned char> png;
    std::string error;
    ASSERT_TRUE(FormatPng(Cells(TwoLeafTree()), {96}, png, error)) << error;
    const DecodedPng image = DecodePng(png);
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.width, 96u);
    EXPECT_EQ(image.height, 96u);
    const std::size_t drawn = DrawnPixels(image);
    // Loose bounds, since exact counts would break with each change of shading or framing: more
    // than 921 of the 9216 pixels are drawn, and at least one stays background.
    EXPECT_GT(drawn, 96u * 96u / 10) << "two cubes framed to fill the picture";
    EXPECT_LT(drawn, 96u * 96u);
}

// A result without cells says so rather than leaving a blank that looks like
// a failed export; the legend sits in its own band below the model.
TEST(VoxelizePng, EmptyResultAndLegendAreWritten)
{
    std::vector<unsigned char> png;
    std::string error;
    ASSERT_TRUE(FormatPng(CellSet(), {96}, png, error)) << error;
    const DecodedPng empty = DecodePng(png);
    ASSERT_TRUE(empty.ok);
    EXPECT_GT(DrawnPixels(empty), 100u) << "the notice is drawn";

    // Same size as the other picture and different in the legend alone, so whatever the bottom
    // rows of one have and the other lacks is the legend.
    PictureOptions bare{320};
    bare.legend = false;
    std::vector<unsigned char> with, without;
    ASSERT_TRUE(FormatPng(Cells(TwoLeafTree()), {320}, with, error));
    ASSERT_TRUE(FormatPng(Cells(TwoLeafTree()), bare, without, error));
    const DecodedPng a = DecodePng(with), b = DecodePng(without);
    ASSERT_TRUE(a.ok && b.ok);
    // Counted in bytes, 320 pixels * 3 channels * 12 rows = 11520. Rows run from the top down, so
    // the last bytes of the buffer are the bottom of the picture. The lambda below therefore
    // counts channel values, not pixels.
    const std::size_t band = 320 * 3 * 12; // the bottom twelve rows
    const auto bottomDrawn = [band](const DecodedPng& image)
    {
        return std::count_if(image.rgb.end() - band, image.rgb.end(),
                             [](unsigned char v) { return v != 245; });
    };
    EXPECT_GT(bottomDrawn(a), 0) << "the legend";
    EXPECT_EQ(bottomDrawn(b), 0) << "the model stays above the legend's band";
}

// The view and the up axis decide which faces show and how the model stands:
// two cells stacked along z stand one above the other seen from the front of
// a z-up model, and coincide seen from the front of a y-up one (along z).
TEST(VoxelizePng, ViewAndUpAxisChooseTheFacesAndTheStance)
{
    // The two cubes touch and fill 0 to 4 in z but just 2 units in x and y, so a side view is
    // twice as long along z as across it.
    CellSet stack;
    stack.halfSize = 1.0f;
    stack.cells = {VoxelCell{0, 0, 0, QELMathPointf(0, 0, 1), QELMathPointf(0, 0, 1)},
                   VoxelCell{0, 0, 1, QELMathPointf(0, 0, 3), QELMathPointf(0, 0, 1)}};
    // A view along an axis shows one kind of face, a fill and an outline, hence 2 colours; iso
    // shows three kinds, hence 6. With y up, z is horizontal seen from the right (wide, not tall)
    // but runs up the picture seen from the top (tall). Views along z see a square.
    const struct
    {
        const char* view;
        UpAxis up;
        std::size_t colours; // face colours and their outlines
        bool tall;           // drawn taller than wide
    } cases[] = {
        {"iso", UpAxis::kZ, 6, true},    {"front", UpAxis::kZ, 2, true},
        {"top", UpAxis::kZ, 2, false},   {"front", UpAxis::kY, 2, false},
        {"right", UpAxis::kY, 2, false}, {"top", UpAxis::kY, 2, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.view) + (c.up == UpAxis::kY ? " y-up" : " z-up"));
        PictureOptions options{64};
        options.view = c.view;
        options.up = c.up;
        options.legend = false;
        std::vector<unsigned char> png;
        std::string error;
        ASSERT_TRUE(FormatPng(stack, options, png, error));
        const DecodedPng image = DecodePng(png);
        ASSERT_TRUE(image.ok);
        std::set<std::uint32_t> colours;
        // The minima start past the last pixel and the maxima before the first, so the first drawn
        // pixel sets all four.
        int minX = 64, maxX = -1, minY = 64, maxY = -1;
        for (int y = 0; y < 64; ++y)
        {
            for (int x = 0; x < 64; ++x)
            {
                const unsigned char* p = &image.rgb[static_cast<std::size_t>(y * 64 + x) * 3];
                if (p[0] == 245 && p[1] == 245 && p[2] == 245)
                {
                    continue;
                }
                // Packs the three channels into one integer so that the set counts distinct
                // colours.
                colours.insert(static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
        }
        EXPECT_EQ(colours.size(), c.colours);
        // The 4 pixels of slack keep a square that is rounded unevenly from counting as tall: 40
        // by 40 gives 39 > 43, which is false, while a shape twice as high as wide passes easily.
        EXPECT_EQ(maxY - minY > maxX - minX + 4, c.tall)
            << maxX - minX + 1 << " x " << maxY - minY + 1;
    }
}

// The first cell sits nearer the viewer (+x +y +z) than the second and hides
// it wholly: the picture with both equals the picture of the first alone
// wherever the first was drawn.
TEST(VoxelizePng, NearerCellHidesTheOneBehindIt)
{
    CellSet front;
    front.halfSize = 1.0f;
    front.cells = {VoxelCell{1, 1, 1, QELMathPointf(0, 0, 0), QELMathPointf(1, 0, 0)}};
    CellSet both = front;
    // All the centres lie on the diagonal (1, 1, 1), so seen along it the cubes share one outline
    // and this one, the farthest, is covered completely. Its normal differs from the others', so
    // any pixel of it that showed would change the picture.
    both.cells.push_back(
        VoxelCell{0, 0, 0, QELMathPointf(-0.5f, -0.5f, -0.5f), QELMathPointf(0, 0, -1)});
    both.cells.push_back(
        VoxelCell{2, 2, 2, QELMathPointf(0.5f, 0.5f, 0.5f), QELMathPointf(1, 0, 0)});
    std::vector<unsigned char> a, b;
    std::string error;
    PictureOptions options{64};
    options.legend = false; // it counts the cells, which differ
    ASSERT_TRUE(FormatPng(both, options, a, error));
    CellSet outer = both;
    // Index 1 is the far cube added above; the order of the cells in the list matters here.
    outer.cells.erase(outer.cells.begin() + 1); // without the hidden cube
    ASSERT_TRUE(FormatPng(outer, options, b, error));
    const DecodedPng withHidden = DecodePng(a), without = DecodePng(b);
    ASSERT_TRUE(withHidden.ok && without.ok);
    EXPECT_EQ(withHidden.rgb, without.rgb) << "the z-buffer must keep the nearer faces";
}

// Cells no reader lets through still draw without an out-of-range cast (the
// sanitizer preset traps one): a NaN centre, and a cell so far away that the
// near ones map to pixel coordinates beyond any int.
// A cell's own colour replaces its normal's and is shaded alike; index 0 keeps the
// normal's, byte for byte, and alpha is not drawn. Seen from the top, the face is lit
// fully, so the pixel in its middle is the colour itself.
TEST(VoxelizePng, OwnColoursReplaceTheNormalsWhereGiven)
{
    CellSet one;
    one.halfSize = 1.0f;
    one.cells = {VoxelCell{0, 0, 0, QELMathPointf(0, 0, 0), QELMathPointf(0, 0, 1)}};
    // Colours are packed as red, green, blue, alpha from the highest byte down, so 0x00FF0080 is
    // pure green at half alpha. Cells refer to them counting from 1: index 1 is palette[0], and
    // index 0 means no colour of its own.
    const std::vector<std::uint32_t> palette = {0x00FF0080u, 0x3366CCFFu};
    const struct
    {
        const char* name;
        std::vector<std::uint32_t> colourOf; // empty: no colours given
        unsigned char middle[3];
    } cases[] = {
        {"normal", {}, {159, 159, 255}},
        {"none of its own", {0}, {159, 159, 255}},
        {"half transparent green", {1}, {0, 255, 0}},
        {"opaque blue", {2}, {0x33, 0x66, 0xCC}},
    };
    std::vector<unsigned char> normal;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PictureOptions options{32};
        options.view = "top";
        options.legend = false;
        // Without colours both pointers keep their defaults. Otherwise colourOf holds one entry
        // per cell, and both vectors outlive the FormatPng call that reads them through the
        // pointers.
        if (!c.colourOf.empty())
        {
            options.colourOf = &c.colourOf;
            options.palette = &palette;
        }
        std::vector<unsigned char> png;
        std::string error;
        ASSERT_TRUE(FormatPng(one, options, png, error)) << error;
        const DecodedPng image = DecodePng(png);
        ASSERT_TRUE(image.ok);
        // Row 16, column 16 of a 32 by 32 picture, in the middle of the face and clear of its
        // outline.
        const unsigned char* p = &image.rgb[(16 * 32 + 16) * 3];
        EXPECT_EQ(std::vector<int>(p, p + 3), std::vector<int>(c.middle, c.middle + 3));
        // The case without colours must stay first in the table: its file is kept as the reference
        // for index 0. It is also the one case with an empty colourOf, so reading element 0 in the
        // other branch is valid.
        if (normal.empty())
        {
            normal = png;
        }
        else if (c.colourOf[0] == 0)
        {
            EXPECT_EQ(png, normal);
        }
    }
}

TEST(VoxelizePng, CellsWithoutAPlaceOnScreenDrawNothingUndefined)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* name;
        QELMathPointf far;
    } cases[] = {
        {"NaN centre", QELMathPointf(nan, 0, 0)},
        {"1e30 away", QELMathPointf(1e30f, -1e30f, 0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CellSet cells;
        // Half size 1e-30 against a distance of 1e30 is a ratio of 1e60, far beyond the float
        // maximum of about 3.4e38, so the projection is pushed past what it can represent.
        cells.halfSize = 1e-30f;
        cells.cells = {VoxelCell{0, 0, 0, QELMathPointf(0, 0, 0), QELMathPointf(1, 0, 0)},
                       VoxelCell{1, 0, 0, c.far, QELMathPointf(0, 0, 1)}};
        std::vector<unsigned char> png;
        std::string error;
        ASSERT_TRUE(FormatPng(cells, {32}, png, error)) << error;
        // No pixel is compared; it is enough that the writer succeeds and the picture decodes.
        EXPECT_TRUE(DecodePng(png).ok);
    }
}

// The smallest consistent record: a half size of 1 mm halved once gives 0.5, the half size of a 1
// mm cell, hence one level. Tests that change the half size must change nbLevels to match, or the
// parser refuses the record.
RunRecord SampleRecord()
{
    RunRecord r;
    r.inputName = "a.stl";
    r.triangles = 1;
    r.sizeInMM = 1.0f;
    r.nbLevels = 1;
    r.center = QELMathPointf(1, 1, 1);
    r.halfSize = 1.0f;
    return r;
}

// Copies the bytes out because the buffer is reached through the local streamer, which is gone
// once the function returns.
std::vector<unsigned char> Bytes(const RunRecord& record)
{
    QELStreamer streamer;
    StreamRunRecord(record, streamer);
    return std::vector<unsigned char>(streamer.GetBuffer(),
                                      streamer.GetBuffer() + streamer.GetLength());
}

TEST(VoxelizeRunRecord, GoldenBytesOfTheDocumentedExample)
{
    // A round trip can't notice a layout change made in writer and parser alike; this fixed list
    // does. If it has to change, records already written no longer match the format.
    const std::vector<unsigned char> expected = {
        0x51, 0x56, 0x5a, 0x52, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f, 0x01, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x61, 0x2e, 0x73, 0x74,
        0x6c, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x80, 0x3f, 0x00,
        0x00, 0x80, 0x3f, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(Bytes(SampleRecord()), expected);
}

TEST(VoxelizeRunRecord, RoundTripsAndRefusesEveryDamagedForm)
{
    RunRecord record = SampleRecord();
    record.triangles = 0x100000002ull; // both words matter
    record.halfSize = 2.0f;            // two halvings reach the 1 mm cells
    record.nbLevels = 2;
    record.hasBox = true;
    record.boxMinHalfSize = 0.5f;
    // A tree of two levels allows three box levels, and the last may be empty. The smallest half
    // size belongs to the third: 2, 1, 0.5.
    record.boxNormals = {{Pack(0, 0, 1)}, {Pack(1, 0, 0), Pack(0, 1, 0)}, {}};
    const std::vector<unsigned char> bytes = Bytes(record);
    RunRecord back;
    std::string error;
    ASSERT_TRUE(ParseRunRecord(bytes.data(), bytes.size(), back, error)) << error;
    EXPECT_EQ(back.inputName, record.inputName);
    EXPECT_EQ(back.triangles, record.triangles);
    EXPECT_EQ(back.boxMinHalfSize, record.boxMinHalfSize);
    EXPECT_EQ(back.boxNormals, record.boxNormals);

    // Cuts the record at each possible length, from nothing to one byte short, so every field is
    // once the one that is incomplete.
    for (std::size_t keep = 0; keep < bytes.size(); ++keep)
    {
        SCOPED_TRACE(keep);
        EXPECT_FALSE(ParseRunRecord(bytes.data(), keep, back, error));
    }
    std::vector<unsigned char> longer = bytes;
    // One byte too many is refused as well: the parser has to use up its input exactly.
    longer.push_back(0);
    EXPECT_FALSE(ParseRunRecord(longer.data(), longer.size(), back, error));
    std::vector<unsigned char> wrongVersion = bytes;
    wrongVersion[4] = 3;
    EXPECT_FALSE(ParseRunRecord(wrongVersion.data(), wrongVersion.size(), back, error));
    EXPECT_NE(error.find("version"), std::string::npos) << error;
    std::vector<unsigned char> badFlag = Bytes(SampleRecord());
    // Without a box the record ends in a four-byte flag, low byte first, so this turns its 0 into
    // 7, which is neither of the two accepted values.
    badFlag[badFlag.size() - 4] = 7;
    EXPECT_FALSE(ParseRunRecord(badFlag.data(), badFlag.size(), back, error));
}

// Values the tool never records, each refused with a line that names it.
TEST(VoxelizeRunRecord, RefusesValuesTheWriterNeverRecords)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each case damages one field of a valid record and names a fragment of the expected message,
    // so a refusal for some other reason fails the test. 3e38 is finite, but doubled it exceeds
    // the float range. 1e30 needs 101 halvings to get down to 0.5, and 0.25 needs none, hence 0
    // levels.
    const struct
    {
        const char* name;
        std::function<void(RunRecord&)> apply;
        const char* message;
    } cases[] = {
        {"cell size NaN", [=](RunRecord& r) { r.sizeInMM = nan; }, "cell size nan mm is not"},
        {"cell size zero", [](RunRecord& r) { r.sizeInMM = 0.0f; }, "cell size 0 mm is not"},
        {"cell size negative", [](RunRecord& r) { r.sizeInMM = -1.0f; }, "cell size -1 mm"},
        {"centre NaN", [=](RunRecord& r) { r.center.y = nan; }, "tree centre is not finite"},
        {"centre infinite", [=](RunRecord& r) { r.center.z = -inf; }, "tree centre is not finite"},
        {"half size NaN", [=](RunRecord& r) { r.halfSize = nan; }, "half size nan mm is out"},
        {"half size infinite", [=](RunRecord& r) { r.halfSize = inf; }, "half size inf mm"},
        {"half size doubling to infinity", [](RunRecord& r) { r.halfSize = 3e38f; },
         "half size 3e+38 mm is out of range"},
        {"half size negative", [](RunRecord& r) { r.halfSize = -2.0f; }, "half size -2 mm"},
        {"half size 1e30 under two levels", [](RunRecord& r) { r.halfSize = 1e30f; },
         "2 tree levels do not follow from the half size 1e+30 mm and the cell size 1 mm, "
         "which give 101"},
        {"one level too many", [](RunRecord& r) { r.nbLevels = 3; }, "3 tree levels do not"},
        {"no level", [](RunRecord& r) { r.halfSize = 0.25f, r.nbLevels = 0; },
         "0 tree levels do not follow from the half size 0.25 mm and the cell size 1 mm, which "
         "give 0"},
        {"box smallest half size", [](RunRecord& r) { r.boxMinHalfSize = 0.25f; },
         "box's smallest half size does not follow"},
        {"box deeper than the tree", [](RunRecord& r) { r.boxNormals.emplace_back(); },
         "4 box levels, more than the tree's 2 levels allow"},
    };
    // Consistent in all the values the cases touch: 2 halves to 0.5 in two steps, and three box
    // levels are the most that two tree levels allow, so adding one more is already too deep.
    RunRecord good = SampleRecord();
    good.halfSize = 2.0f;
    good.nbLevels = 2;
    good.hasBox = true;
    good.boxMinHalfSize = 0.5f;
    good.boxNormals = {{Pack(0, 0, 1)}, {Pack(1, 0, 0)}, {}};
    {
        // Proves that the undamaged record is accepted; otherwise the refusals below could come
        // from the base record itself.
        const std::vector<unsigned char> bytes = Bytes(good);
        RunRecord back;
        std::string error;
        ASSERT_TRUE(ParseRunRecord(bytes.data(), bytes.size(), back, error)) << error;
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that damage doesn't add up from one to the next.
        RunRecord record = good;
        c.apply(record);
        const std::vector<unsigned char> bytes = Bytes(record);
        RunRecord back;
        std::string error;
        EXPECT_FALSE(ParseRunRecord(bytes.data(), bytes.size(), back, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

} // namespace
