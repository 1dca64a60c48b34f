// The NanoVDB and OctoMap exports of whole runs, read back by their libraries' own
// readers (and by OctoMap's bt2vrml where it is installed), on a table of small models:
// the cells each holds are the cells of the run's dump at the chosen depth, expanded here
// from the dump's occupancy bytes, and the NanoVDB normals are the dump's decoded normals.
#include "ToolTestSupport.h"
#include "export/volume/OctomapWriter.h"
#include "result/VoxelCells.h"

#include <gtest/gtest.h>
#include <nanovdb/util/IO.h>
#include <octomap/OcTree.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{

using Key = std::array<std::int64_t, 3>;

// The tree of a dump: its root cube, each level's bytes and decoded normals.
struct DumpTree
{
    // Stays 0 when the dump has no tree line, which SetUp checks before it uses the rest.
    unsigned int levels = 0;
    double centre[3] = {0, 0, 0};
    // Half the root cube's side, in the model's units like the centre.
    double half = 0;
    // bytes[d][p] is the child mask of node p at depth d, the root being node 0 of depth 0.
    std::vector<std::vector<unsigned char>> bytes;
    // Indexed like bytes: normals[d][p] belongs to the node whose mask is bytes[d][p].
    std::vector<std::vector<std::array<float, 3>>> normals;
};

// Reads the tree line and the level blocks and passes over other lines, stopping at the line that
// starts with nbboxes or at the end of the text.
DumpTree ParseDump(const std::string& text)
{
    DumpTree t;
    std::istringstream in(text);
    std::string line;
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // starts-with test.
    while (std::getline(in, line) && line.rfind("nbboxes", 0) != 0)
    {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "tree")
        {
            words >> t.levels >> t.centre[0] >> t.centre[1] >> t.centre[2] >> t.half;
        }
        else if (word == "level")
        {
            std::size_t index = 0, count = 0;
            // The count is the number of normals that follow; the masks stand before them on one
            // line of hex, two digits to a byte.
            words >> index >> count;
            std::string hex;
            std::getline(in, hex);
            t.bytes.emplace_back();
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            {
                t.bytes.back().push_back(
                    static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            }
            // Makes room for count normals, which the loop then fills in place.
            t.normals.emplace_back(count);
            for (std::array<float, 3>& n : t.normals.back())
            {
                in >> n[0] >> n[1] >> n[2];
            }
            // Reading numbers leaves the newline after the last one in the stream; taking it here
            // lets the outer loop start on a fresh line.
            std::getline(in, line);
        }
    }
    return t;
}

// A cell of the expected set: its grid position at the chosen depth, counted from the root cube's
// low corner, and its decoded normal.
struct DumpCell
{
    Key at;
    std::array<float, 3> normal;
};

// The cells at `depth`, from the root's children down: a set bit k of a parent at (x, y, z)
// is the child (2x + bit 0 of k, 2y + bit 1, 2z + bit 2); parents in node order. A leaf
// takes its parent's normal, a cell above the leaves its own, one level down.
std::vector<DumpCell> CellsAt(const DumpTree& t, unsigned int depth)
{
    // Needs a depth from 1 to the number of levels: there are no masks to read below the leaves,
    // and the normals of the finest cells are looked up at depth - 1.
    std::vector<Key> nodes = {Key{0, 0, 0}};
    // For each node of the current depth, the index of its parent one level up. It is rebuilt at
    // each level, and the values left after the last one find the leaves' normals.
    std::vector<std::size_t> parents;
    for (unsigned int d = 0; d < depth; ++d)
    {
        std::vector<Key> next;
        parents.clear();
        for (std::size_t p = 0; p < nodes.size(); ++p)
        {
            for (int k = 0; k < 8; ++k)
            {
                // The index p is valid because nodes is built in the dump's own order, by parent
                // and then by octant. Sorting or filtering nodes here would pair masks and normals
                // with the wrong cells.
                if ((t.bytes[d][p] >> k) & 1)
                {
                    // Child 5 of the parent at (1, 0, 0) has bits x = 1, y = 0, z = 1 and lands on
                    // (3, 0, 1).
                    next.push_back(Key{2 * nodes[p][0] + (k & 1), 2 * nodes[p][1] + ((k >> 1) & 1),
                                       2 * nodes[p][2] + ((k >> 2) & 1)});
                    parents.push_back(p);
                }
            }
        }
        nodes = std::move(next);
    }
    std::vector<DumpCell> cells;
    for (std::size_t i = 0; i < nodes.size(); ++i)
    {
        // The dump holds normals for nodes that have masks, so there is no entry at depth
        // t.levels; a finest cell takes its parent's instead.
        cells.push_back(DumpCell{nodes[i], depth == t.levels ? t.normals[depth - 1][parents[i]]
                                                             : t.normals[depth][i]});
    }
    return cells;
}

// Puts cells in one fixed order, since the readers list them in an order of their own. Duplicates
// are kept, so a cell covered twice makes the comparison fail.
std::vector<Key> SortedKeys(const std::vector<DumpCell>& cells)
{
    std::vector<Key> keys;
    keys.reserve(cells.size());
    for (const DumpCell& c : cells)
    {
        keys.push_back(c.at);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The cells of the cube of `span` cells a side from `low`.
void AppendCube(std::vector<Key>& keys, const Key& low, std::int64_t span)
{
    for (std::int64_t x = 0; x < span; ++x)
    {
        for (std::int64_t y = 0; y < span; ++y)
        {
            for (std::int64_t z = 0; z < span; ++z)
            {
                keys.push_back(Key{low[0] + x, low[1] + y, low[2] + z});
            }
        }
    }
}

// Every occupied cell of a read-back map, as the grid positions of `depth` cells.
std::vector<Key> OccupiedCells(const octomap::OcTree& map, unsigned int depth)
{
    // OctoMap's keys have 16 bits with the map's origin at 32768, and a grid of 2^depth cells is
    // centred on it. At depth 4 the offset is 32768 - 8 = 32760, so cells 0 .. 15 have keys 32760
    // .. 32775; at depth 16 it is 0.
    const std::int64_t offset = (std::int64_t{1} << 15) - (std::int64_t{1} << (depth - 1));
    std::vector<Key> keys;
    for (auto it = map.begin_leafs(); it != map.end_leafs(); ++it)
    {
        // A map also stores free space as leaves, and these are no cells.
        if (!map.isNodeOccupied(*it))
        {
            continue;
        }
        // The key of the leaf's low corner, also for a pruned leaf that covers several cells.
        const octomap::OcTreeKey low = it.getIndexKey();
        // A leaf at depth 16 is one cell; one pruned to depth 15 stands for 2 cells a side, so 8
        // cells are added.
        AppendCube(keys, Key{low[0] - offset, low[1] - offset, low[2] - offset},
                   std::int64_t{1} << (16 - it.getDepth()));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

struct ModelCase
{
    const char* name;
    std::vector<tooltest::WorldTriangle> triangles; // empty: the built-in sample
    // Goes on the tool's command line after the model file, if there is one.
    std::vector<std::string> args;
    // Must agree with the --level in args: the fixture expands the dump to this depth while the
    // tool exports at the depth named there.
    unsigned int level; // 0: the finest
};

void PrintTo(const ModelCase& c, std::ostream* os)
{
    *os << c.name;
}

const float kLow[3] = {0.0f, 0.0f, 0.0f};
const float kA[3] = {0.0f, 0.0f, 0.0f}, kB[3] = {7.0f, 1.0f, 2.0f}, kC[3] = {2.0f, 6.0f, 5.0f};
// Written to the STL as the facet normal. The expected normals come from the dump, so this need
// not be perpendicular to the slanted triangle.
const float kN[3] = {0.0f, 0.0f, 1.0f};

const ModelCase kModels[] = {
    {"CubeFinest", tooltest::CubeTriangles(kLow, 8.0f), {"--size", "1"}, 0},
    {"CubeLevel2", tooltest::CubeTriangles(kLow, 8.0f), {"--size", "1", "--level", "2"}, 2},
    {"SlantedTriangle", {tooltest::Tri(kA, kB, kC, kN)}, {"--size", "0.5"}, 0},
    {"SampleLevel4", {}, {"--size", "2.5", "--level", "4"}, 4},
};

// One run of the tool writes the container, the dump and both exports. The cells expanded from the
// dump are the expected side of the tests, the files read back by the libraries the other side.
class GridOctreeExport : public ::testing::TestWithParam<ModelCase>
{
protected:
    void SetUp() override
    {
        std::vector<std::string> args;
        // Without triangles no file is written and no input is named, which makes the tool use its
        // sample.
        if (!GetParam().triangles.empty())
        {
            tooltest::WriteText(dir / "m.stl", tooltest::AsciiStl(GetParam().triangles));
            args.push_back("m.stl");
        }
        args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
        for (const char* a :
             {"-q", "-o", "m.hxb", "--dump", "m.txt", "--nvdb", "m.nvdb", "--octomap", "m.bt"})
        {
            args.push_back(a);
        }
        const tooltest::ToolRun run = tooltest::RunVoxelize(args, dir.Path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "") << "nothing but errors on standard error";
        tree = ParseDump(tooltest::ReadText(dir / "m.txt"));
        ASSERT_GT(tree.levels, 0u);
        // Level 0 stands for the finest cells, at the depth the dump reports.
        depth = GetParam().level > 0 ? GetParam().level : tree.levels;
        cells = CellsAt(tree, depth);
        // Keeps the comparisons from passing on nothing, and makes the first and last cell valid
        // to take in the OctoMap test.
        ASSERT_FALSE(cells.empty());
        // The root cube's side over the cells a side: a half of 4 at depth 3 gives 8 / 8 = 1.
        side = 2.0 * tree.half / static_cast<double>(std::uint64_t{1} << depth);
    }

    // The cell's centre in model millimetres, from the dump's root cube.
    double Centre(const DumpCell& c, int axis) const
    {
        // Steps from the root cube's low corner by whole cells and half a cell more: with centre
        // 4, half 4 and side 1, cell 0 is centred on 0.5.
        return tree.centre[axis] - tree.half + (static_cast<double>(c.at[axis]) + 0.5) * side;
    }

    // Holds the files for the length of a test; the info test reads the run's container from it
    // again.
    tooltest::ScratchDir dir;
    DumpTree tree;
    unsigned int depth = 0;
    std::vector<DumpCell> cells;
    double side = 0;
};

TEST_P(GridOctreeExport, NanoVdbHoldsTheDumpsCellsAndNormals)
{
    // The handles own the memory the grid pointers below point into, so they have to live to the
    // end of the test. Asking a handle for the wrong value type gives null.
    const auto grids = nanovdb::io::readGrids(dir / "m.nvdb");
    ASSERT_EQ(grids.size(), 2u);
    const nanovdb::FloatGrid* occupancy = grids[0].grid<float>();
    const nanovdb::Vec3fGrid* normals = grids[1].grid<nanovdb::Vec3f>();
    ASSERT_NE(occupancy, nullptr) << "the first grid is the float occupancy";
    ASSERT_NE(normals, nullptr) << "the second grid holds vec3 normals";
    EXPECT_STREQ(occupancy->gridName(), "occupancy");
    EXPECT_STREQ(normals->gridName(), "normal");
    EXPECT_TRUE(occupancy->isFogVolume());
    EXPECT_EQ(occupancy->activeVoxelCount(), cells.size());
    EXPECT_EQ(normals->activeVoxelCount(), cells.size());
    EXPECT_DOUBLE_EQ(occupancy->voxelSize()[0], side) << "a voxel is a cell";

    const auto occupied = occupancy->getAccessor();
    const auto normal = normals->getAccessor();
    for (const DumpCell& c : cells)
    {
        const nanovdb::Coord at(static_cast<int>(c.at[0]), static_cast<int>(c.at[1]),
                                static_cast<int>(c.at[2]));
        ASSERT_TRUE(occupied.isActive(at)) << at[0] << " " << at[1] << " " << at[2];
        EXPECT_EQ(occupied.getValue(at), 1.0f);
        // An integer index must map to the cell's centre, the same half-cell shift that Centre
        // applies.
        const nanovdb::Vec3d world = occupancy->indexToWorld(nanovdb::Vec3d(at[0], at[1], at[2]));
        const nanovdb::Vec3f n = normal.getValue(at);
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_NEAR(world[a], Centre(c, a), 1e-4);
            EXPECT_NEAR(n[a], c.normal[a], 1e-6) << "the dump prints six decimals";
        }
    }
}

TEST_P(GridOctreeExport, OctomapHoldsTheDumpsCellsAroundTheRootCentre)
{
    // The resolution given here is a placeholder; readBinary replaces it with the one in the file.
    octomap::OcTree map(1.0);
    std::ifstream in(dir / "m.bt", std::ios::binary);
    ASSERT_TRUE(map.readBinary(in));
    EXPECT_DOUBLE_EQ(map.getResolution(), side) << "the resolution is the cell side, exactly";
    // Compares whole sets, so a cell too many fails as well as one too few, and pruned leaves
    // count by the cells they cover.
    EXPECT_EQ(OccupiedCells(map, depth), SortedKeys(cells));

    // The shift of OccupiedCells the other way round, from grid position to key.
    const std::int64_t offset = (std::int64_t{1} << 15) - (std::int64_t{1} << (depth - 1));
    for (const DumpCell& c : {cells.front(), cells.back()})
    {
        const octomap::OcTreeKey key(static_cast<octomap::key_type>(c.at[0] + offset),
                                     static_cast<octomap::key_type>(c.at[1] + offset),
                                     static_cast<octomap::key_type>(c.at[2] + offset));
        // Gives the centre of the key's cell relative to the map's origin. At depth 1 cell 0 has
        // key 32767, centred half a cell below the origin, just where Centre puts it relative to
        // the root's centre.
        const octomap::point3d p = map.keyToCoord(key);
        for (unsigned int a = 0; a < 3; ++a)
        {
            EXPECT_NEAR(p(a), Centre(c, static_cast<int>(a)) - tree.centre[a], 1e-3)
                << "the map's origin is the root cube's centre";
        }
    }
}

// Neither format carries a random identifier: from the container, the same bytes.
TEST_P(GridOctreeExport, InfoWritesTheRunsBytes)
{
    std::vector<std::string> args = {"info",   "m.hxb",     "-q",  "--nvdb",
                                     "i.nvdb", "--octomap", "i.bt"};
    // The container keeps the full tree, so the info run has to be told the level again or it
    // would export the finest cells.
    if (GetParam().level > 0)
    {
        args.insert(args.end(), {"--level", std::to_string(GetParam().level)});
    }
    const tooltest::ToolRun info = tooltest::RunVoxelize(args, dir.Path());
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(tooltest::ReadBytes(dir / "m.nvdb"), tooltest::ReadBytes(dir / "i.nvdb"));
    EXPECT_EQ(tooltest::ReadBytes(dir / "m.bt"), tooltest::ReadBytes(dir / "i.bt"));
}

// OctoMap's own tool turns the map into one box per occupied leaf (pruned leaves are
// larger boxes); the boxes cover the dump's cells exactly.
TEST_P(GridOctreeExport, Bt2vrmlBoxesCoverTheDumpsCells)
{
    // The tool is optional: a shell lookup that fails skips the test instead of failing it.
    if (std::system("command -v bt2vrml >/dev/null 2>&1") != 0)
    {
        GTEST_SKIP() << "octomap-tools is not installed";
    }
    ASSERT_EQ(std::system(("cd '" + dir.Path() + "' && bt2vrml m.bt >/dev/null 2>&1").c_str()), 0);
    std::istringstream wrl(tooltest::ReadText(dir / "m.bt.wrl"));
    std::vector<Key> keys;
    std::string word;
    double t[3] = {0, 0, 0};
    // Reads word by word and ignores what it does not know. A box's translation has to come before
    // its size, because the size completes the box with the translation last read.
    while (wrl >> word)
    {
        if (word == "translation")
        {
            wrl >> t[0] >> t[1] >> t[2];
        }
        else if (word == "size")
        {
            double size = 0;
            // The first of the box's dimensions is enough, as leaves are cubes; the others go by
            // as unknown words.
            wrl >> size;
            const auto span = static_cast<std::int64_t>(std::llround(size / side));
            Key low{};
            for (std::size_t a = 0; a < 3; ++a)
            {
                // From the box's centre, relative to the root's centre, to its low corner in
                // cells. With side 1 and half 4, a box of size 2 at -3 starts at (-3 - 1 + 4) / 1
                // = 0. Rounding absorbs the digits lost in printing.
                low[a] = std::llround((t[a] - 0.5 * size + tree.half) / side);
            }
            AppendCube(keys, low, span);
        }
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, SortedKeys(cells));
}

INSTANTIATE_TEST_SUITE_P(Models, GridOctreeExport, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<ModelCase>& param)
                         { return std::string(param.param.name); });

// Two specks at opposite corners of a 1 m box, 17 levels deep: OctoMap's 16 levels
// refuse the finest cells with one line and nothing written, take level 16 with the
// corner cells on its first and last keys; NanoVDB has no such limit.
TEST(GridOctreeExportDepth, OctomapStopsAtSixteenLevels)
{
    tooltest::ScratchDir dir;
    // The legs of 0.001 mm are shorter than a finest cell, about 1000 / 2^17 = 0.0076 mm, so each
    // speck stays in its corner.
    const float a0[3] = {0, 0, 0}, a1[3] = {0.001f, 0, 0}, a2[3] = {0, 0.001f, 0};
    const float b0[3] = {1000, 1000, 1000}, b1[3] = {999.999f, 1000, 1000},
                b2[3] = {1000, 999.999f, 1000};
    const float n[3] = {0, 0, 1};
    tooltest::WriteText(dir / "specks.stl", tooltest::AsciiStl({tooltest::Tri(a0, a1, a2, n),
                                                                tooltest::Tri(b0, b1, b2, n)}));

    const tooltest::ToolRun refused = tooltest::RunVoxelize(
        {"specks.stl", "-q", "--levels", "17", "-o", "f.hxb", "--octomap", "f.bt"}, dir.Path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_NE(refused.err.find("holds 16 levels"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--level 16"), std::string::npos) << refused.err;
    EXPECT_FALSE(tooltest::Exists(dir / "f.bt"));
    EXPECT_FALSE(tooltest::Exists(dir / "f.hxb")) << "a refused export writes nothing";

    // The level applies to the exports; the container still holds 17 levels, which the info run
    // below relies on.
    const tooltest::ToolRun level16 =
        tooltest::RunVoxelize({"specks.stl", "-q", "--levels", "17", "--level", "16", "-o", "g.hxb",
                               "--octomap", "g.bt", "--nvdb", "g.nvdb"},
                              dir.Path());
    ASSERT_EQ(level16.status, 0) << level16.err;
    octomap::OcTree map(1.0);
    std::ifstream in(dir / "g.bt", std::ios::binary);
    ASSERT_TRUE(map.readBinary(in));
    // At depth 16 the grid fills the whole key range, so the corner cells have keys 0 and 65535.
    // The search gives null for a key the map does not hold, hence the null checks before the
    // nodes are used.
    const octomap::OcTreeNode* first = map.search(octomap::OcTreeKey(0, 0, 0));
    const octomap::OcTreeNode* last = map.search(octomap::OcTreeKey(65535, 65535, 65535));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(map.isNodeOccupied(first));
    EXPECT_TRUE(map.isNodeOccupied(last));

    // Without --level the info run exports the finest cells of the container, 2^17 = 131072 a
    // side, so the far corner is at 131071.
    const tooltest::ToolRun nvdb =
        tooltest::RunVoxelize({"info", "g.hxb", "-q", "--nvdb", "h.nvdb"}, dir.Path());
    ASSERT_EQ(nvdb.status, 0) << nvdb.err;
    const auto grids = nanovdb::io::readGrids(dir / "h.nvdb");
    ASSERT_EQ(grids.size(), 2u);
    const nanovdb::FloatGrid* occupancy = grids[0].grid<float>();
    ASSERT_NE(occupancy, nullptr);
    EXPECT_TRUE(occupancy->tree().isActive(nanovdb::Coord(131071, 131071, 131071)))
        << "the far corner's finest cell, past OctoMap's reach";
}

TEST(GridOctreeExportDepth, CellsDeeperThanSixteenLevelsAreRefusedByTheWriter)
{
    // Calls the writer directly, without the tool's own handling around it. The set has no cells,
    // so the refusal rests on the level count alone.
    CellSet cells;
    cells.nbLevels = kMaxOctomapLevels + 1;
    cells.halfSize = 0.5f;
    std::vector<unsigned char> bytes;
    std::string error;
    EXPECT_FALSE(FormatOctomap(cells, bytes, error));
    EXPECT_NE(error.find("holds 16 levels (65536 cells a side) and these cells are 17 deep"),
              std::string::npos)
        << error;
    // On refusal the output stays empty, so a caller has no partial map to write.
    EXPECT_TRUE(bytes.empty());
}

TEST(GridOctreeExportNames, TheColourFormIsRefusedUntilCellsHaveColours)
{
    tooltest::ScratchDir dir;
    const tooltest::ToolRun run =
        tooltest::RunVoxelize({"-q", "-o", "s.hxb", "--octomap", "map.OT"}, dir.Path());
    // A file name that cannot be served ends with status 2, unlike the depth refusal above with
    // its status 1. The capital letters in the name show that the ending is recognised in either
    // case.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("name the file .bt"), std::string::npos) << run.err;
    // The name is refused before the container is written.
    EXPECT_FALSE(tooltest::Exists(dir / "s.hxb"));
}

} // namespace
