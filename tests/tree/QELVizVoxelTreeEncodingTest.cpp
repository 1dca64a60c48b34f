// Level encoding of the voxel tree: occupancy bytes in depth-first order with octants
// ascending (never the creation order), one packed normal per parent, the empty and
// level-less trees, the integer half size, and a representation the platform reader
// accepts, and every entry against a plain recursive walk of the node tables. Box 0..80 with
// limit 10 gives 3 levels; its cubes sit on round numbers.
#include "QELVizVoxelTreeTestSupport.h"

#include "QELStreamer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

using namespace treetest;

namespace
{
std::unique_ptr<QELVizVoxelTree> MakeCube80()
{
    const SizeLimit limit(10.0f);
    return MakeTree(QELMathPointf(0, 0, 0), QELMathPointf(80, 80, 80));
}

unsigned short Packed(float x, float y, float z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    return QELVizCompressNormal(x / length, y / length, z / length);
}

// Root octants 1 and 6; under 1 the octant-2 child, under 6 the octant-0 and octant-7
// children; one leaf (octant 0) under each of those three.
// The entries a depth-first walk of the node tables gives, octants ascending, each normal
// normalised and packed on its own: the slow, obvious form of the encoding.
void WalkTables(QELVizVoxelTree& tree, unsigned int depth, unsigned int node, Decoded& out)
{
    QELMathPointf n;
    float weight = 0.0f;
    ASSERT_TRUE(tree.GetNodeNormal(depth, node, n, weight)) << "depth " << depth;
    unsigned int byte = 0;
    for (int octant = 0; octant < 8; ++octant)
    {
        byte |= (tree.GetChild(depth, node, octant) >= 0 ? 1u : 0u) << octant;
    }
    out.bytes[depth].push_back(static_cast<unsigned char>(byte));
    out.normals[depth].push_back(Packed(n.x, n.y, n.z));
    for (int octant = 0; depth + 1 < tree.GetNbLevels() && octant < 8; ++octant)
    {
        const int child = tree.GetChild(depth, node, octant);
        if (child >= 0)
        {
            WalkTables(tree, depth + 1, static_cast<unsigned int>(child), out);
        }
    }
}

struct LayoutFixture
{
    Triangle underOne = SmallTriangle(45, 25, 5, 2.0f, 4.0f);              // area 8, normal +z
    Triangle underSixLow = {{4, 44, 45, 6, 44, 45, 5, 47, 45}, {0, 3, 4}}; // area 3
    Triangle underSixHigh = SmallTriangle(25, 65, 65, 1.0f, -1.0f);        // area 2
};

TEST(VoxelTreeEncoding, BytesFollowTheOctantPathsNotTheCreationOrder)
{
    const LayoutFixture f;
    auto tree = MakeCube80();
    // Reverse creation order: the octant-6 subtree gets the lower indices.
    Insert(*tree, f.underSixHigh);
    Insert(*tree, f.underSixLow);
    Insert(*tree, f.underOne);
    ASSERT_EQ(tree->GetChild(0, 0, 6), 0);
    ASSERT_EQ(tree->GetChild(0, 0, 1), 1);

    RepPtr rep(tree->BuildRep());
    ASSERT_NE(rep, nullptr);
    const Decoded d = Decode(*rep);
    ASSERT_TRUE(d.consistent);
    using Bytes = std::vector<unsigned char>;
    ASSERT_EQ(d.bytes.size(), 3u);
    EXPECT_EQ(d.bytes[0], (Bytes{0x42}));
    EXPECT_EQ(d.bytes[1], (Bytes{0x04, 0x81}));
    EXPECT_EQ(d.bytes[2], (Bytes{0x01, 0x01, 0x01}));

    const unsigned short one = Packed(0, 0, 4);
    const unsigned short sixLow = Packed(0, 3, 4);
    const unsigned short sixHigh = Packed(0, 0, -1);
    using Normals = std::vector<unsigned short>;
    EXPECT_EQ(d.normals[0], (Normals{one})) << "root keeps the largest triangle's normal";
    EXPECT_EQ(d.normals[1], (Normals{one, sixLow}));
    EXPECT_EQ(d.normals[2], (Normals{one, sixLow, sixHigh}));
}

// Thousands of small triangles, created in random order, whose normals come from a small
// pool: the same raw normal in many cubes, normals that differ in one component only or in
// the sign of a zero, and zero normals, so that an encoder that reuses or mixes up packed
// normals, or takes the parents out of order, shows it.
TEST(VoxelTreeEncoding, EveryEntryMatchesAWalkOfTheTables)
{
    const SizeLimit limit(10.0f);
    auto tree = MakeTree(QELMathPointf(0, 0, 0), QELMathPointf(640, 640, 640));
    ASSERT_EQ(tree->GetNbLevels(), 6u);
    const float normals[][3] = {{0.25f, -0.5f, 1.0f},  {0.25f, -0.5f, -1.0f}, {0.25f, 0.5f, 1.0f},
                                {-0.25f, -0.5f, 1.0f}, {0.0f, 0.0f, 1.0f},    {-0.0f, 0.0f, 1.0f},
                                {0.0f, 0.0f, 0.0f},    {3.0f, -4.0f, 12.0f},  {1e-30f, 0.0f, 0.0f}};
    std::mt19937 rng(20261225u);
    std::uniform_real_distribution<float> where(1.0f, 639.0f);
    std::uniform_real_distribution<float> size(0.5f, 30.0f);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(normals) - 1);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int t = 0; t < 4000; ++t)
    {
        const float x = where(rng), y = where(rng), z = where(rng), r = size(rng);
        Triangle triangle = {{x, y, z, x + r, y, z + 0.5f * r, x, y + r, z - 0.25f * r}, {}};
        const float* n = normals[pick(rng)];
        // Of five triangles, three take a pool normal with one component of their own (x, y
        // or z), one a normal all of its own, one the pool normal as it is.
        const int own = t % 5;
        for (int a = 0; a < 3; ++a)
        {
            triangle.n[a] = own == a || own == 3 ? unit(rng) : n[a];
        }
        Insert(*tree, triangle);
    }
    RepPtr rep(tree->BuildRep());
    ASSERT_NE(rep, nullptr);
    const Decoded d = Decode(*rep);
    ASSERT_TRUE(d.consistent);
    Decoded walked;
    walked.bytes.resize(tree->GetNbLevels());
    walked.normals.resize(tree->GetNbLevels());
    WalkTables(*tree, 0, 0, walked);
    ASSERT_GT(walked.bytes.back().size(), 1000u) << "the fixture should fill the tables";
    EXPECT_EQ(d.bytes, walked.bytes);
    EXPECT_EQ(d.normals, walked.normals);
}

TEST(VoxelTreeEncoding, SingleTriangleInOneLeafGivesOneBitPerLevel)
{
    const SizeLimit limit(10.0f);
    auto tree = MakeTree(QELMathPointf(0, 0, 0), QELMathPointf(100, 20, 5));
    ASSERT_EQ(tree->GetNbLevels(), 4u);
    // Leaf [12.5, 18.75] x [6.25, 12.5] x [0, 6.25]; the normal is raw, not unit length.
    Insert(*tree, {{13, 7, 1, 18, 7, 2, 13, 12, 3}, {3, -4, 12}});
    RepPtr rep(tree->BuildRep());
    ASSERT_NE(rep, nullptr);
    const Decoded d = Decode(*rep);
    ASSERT_EQ(d.bytes.size(), 4u);
    const unsigned short expected = Packed(3, -4, 12);
    for (std::size_t level = 0; level < 4; ++level)
    {
        ASSERT_EQ(d.bytes[level].size(), 1u) << "level " << level;
        const unsigned byte = d.bytes[level][0];
        EXPECT_EQ(byte & (byte - 1), 0u) << "level " << level << " has more than one bit";
        EXPECT_NE(byte, 0u);
        EXPECT_EQ(d.normals[level][0], expected) << "level " << level;
    }
    EXPECT_EQ(d.cells[3][0], (Cell{2, 1, 0}));
}

TEST(VoxelTreeEncoding, EmptyTreesEncodeTheirRootOnly)
{
    struct EmptyCase
    {
        const char* name;
        QELMathPointf max;
        int levels;
        int halfSize;
    };
    const EmptyCase cases[] = {
        {"levels but no triangle", QELMathPointf(80, 80, 80), 1, 40},
        {"no levels", QELMathPointf(9, 9, 9), 0, 4},
        {"half size 50.75 truncates to 50", QELMathPointf(101.5f, 1, 1), 1, 50},
        {"half size 0.9 truncates to 0", QELMathPointf(1.8f, 1, 1), 0, 0},
    };
    const SizeLimit limit(10.0f);
    for (const EmptyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto tree = MakeTree(QELMathPointf(0, 0, 0), c.max);
        RepPtr rep(tree->BuildRep());
        ASSERT_NE(rep, nullptr);
        EXPECT_EQ(rep->GetHalfSize(), c.halfSize);
        EXPECT_EQ(rep->GetCenter().x, c.max.x * 0.5f);
        ASSERT_EQ(rep->GetNbLevels(), c.levels);
        if (c.levels == 1)
        {
            const _QELVizVoxelLevel* entry = rep->GetLevel(0);
            ASSERT_EQ(entry->_nbBytes, 1u);
            EXPECT_EQ(entry->_reserved, 0);
            EXPECT_EQ(entry->_bytes[0], 0x00);
            EXPECT_EQ(entry->_normals[0], QELVizCompressNormal(0, 0, 1))
                << "a zero normal packs as (0, 0, 1)";
        }
    }
}

TEST(VoxelTreeEncoding, ZeroNormalsPackAsPlusZ)
{
    // Reached only by a zero-area triangle, or carrying a zero normal: no direction.
    auto tree = MakeCube80();
    Insert(*tree, {{45, 45, 45, 45, 45, 45, 45, 45, 45}, {1, 0, 0}});
    Insert(*tree, {{5, 5, 5, 6, 5, 5, 5, 6, 5}, {0, 0, 0}});
    RepPtr rep(tree->BuildRep());
    ASSERT_NE(rep, nullptr);
    const Decoded d = Decode(*rep);
    for (std::size_t level = 0; level < d.normals.size(); ++level)
    {
        for (const unsigned short n : d.normals[level])
        {
            EXPECT_EQ(n, QELVizCompressNormal(0, 0, 1)) << "level " << level;
        }
    }
}

TEST(VoxelTreeEncoding, EncodingTwiceGivesEqualEntriesAndKeepsTheTree)
{
    auto tree = MakeCube80();
    Insert(*tree, {{3, 7, 11, 77, 19, 23, 31, 71, 5}, {0.2f, 0.3f, -0.9f}});
    Insert(*tree, {{60, 60, 60, 62, 79, 61, 79, 62, 63}, {-1, 0.5f, 0}});
    const unsigned int leaves = tree->GetNbBoxes(2);
    RepPtr first(tree->BuildRep());
    RepPtr second(tree->BuildRep());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const Decoded a = Decode(*first);
    const Decoded b = Decode(*second);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.normals, b.normals);
    EXPECT_EQ(tree->GetNbBoxes(2), leaves);
    ASSERT_EQ(a.cells.size(), 3u);
    EXPECT_EQ(a.cells[2].size(), leaves) << "the last entry describes every leaf";
}

TEST(VoxelTreeEncoding, StreamedRepresentationPassesThePlatformReader)
{
    auto tree = MakeCube80();
    Insert(*tree, {{3, 7, 11, 77, 19, 23, 31, 71, 5}, {0.2f, 0.3f, -0.9f}});
    RepPtr rep(tree->BuildRep());
    ASSERT_NE(rep, nullptr);
    QELStreamer streamer;
    rep->Stream(streamer, 0);
    ASSERT_FALSE(streamer.IsFailed());
    QELVizVoxelRepData data;
    std::string error;
    ASSERT_TRUE(QELVizDecodeVoxelRep(streamer.GetBuffer(), streamer.GetLength(), data, &error))
        << error;
    const Decoded direct = Decode(*rep);
    ASSERT_EQ(data.levels.size(), direct.bytes.size());
    for (std::size_t level = 0; level < data.levels.size(); ++level)
    {
        EXPECT_EQ(data.levels[level].bytes, direct.bytes[level]) << "level " << level;
        EXPECT_EQ(data.levels[level].normals, direct.normals[level]) << "level " << level;
    }
    EXPECT_EQ(data.halfSize, 40);
}
// The reader bounds the level count by what a float cube of the stream's half
// size can be halved into; the deepest trees the smallest size limit gives,
// for the smallest and the largest cubes, must still pass it (and the cubes
// with no extent, which stream no level under a cube the reader would refuse).
TEST(VoxelTreeEncoding, DeepestAndEmptyTreesPassThePlatformReader)
{
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* name;
        QELMathPointf max;
        float sizeLimit;
        unsigned int minLevels;
    } cases[] = {
        {"half size 0", QELMathPointf(1.9f, 1.9f, 1.9f), tiny, 149},
        {"saturated half size", QELMathPointf(3e38f, 1, 1), tiny, 276},
        {"inverted box", QELMathPointf(-5, -5, -5), 10.0f, 0},
        {"NaN extent", QELMathPointf(nan, 1, 1), 10.0f, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const SizeLimit limit(c.sizeLimit);
        auto tree = MakeTree(QELMathPointf(0, 0, 0), c.max);
        ASSERT_GE(tree->GetNbLevels(), c.minLevels);
        // A triangle in the corner cell of every depth.
        Insert(*tree, {{0, 0, 0, tiny, 0, 0, 0, tiny, 0}, {0, 0, 1}});
        RepPtr rep(tree->BuildRep());
        ASSERT_NE(rep, nullptr);
        QELStreamer streamer;
        rep->Stream(streamer, 0);
        ASSERT_FALSE(streamer.IsFailed());
        QELVizVoxelRepData data;
        std::string error;
        EXPECT_TRUE(QELVizDecodeVoxelRep(streamer.GetBuffer(), streamer.GetLength(), data, &error))
            << error;
        EXPECT_GE(data.levels.size(), c.minLevels) << "the triangle reaches the last level";
    }
}

} // namespace
