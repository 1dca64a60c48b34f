// Box output: per-level bytes and normals, the header and "Level<n>" child
// containers read back through the container file, and the voxel
// representation (its records, its truncated half size, and its stream as the
// platform's decoder reads it). Streams are little-endian; the level stream is
// int32 n then n occupancy bytes, bit k = child in octant k.
#include "QELVizBoxTestTriangles.h"
#include "QELVizVoxelBox.h"

#include "QELHXBContainer.h"
#include "QELStreamer.h"
#include "QELVizVoxelGeometry.h"
#include "QELVizVoxelRep.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Checks the box's three ways out against bytes worked out by hand: single levels and their
// normals, the container stream, and the representation from BuildRep. The helpers fill a box with
// a fixed shape, send it through one of these outputs and copy the result into plain vectors. For
// the stream, the path is Stream, then ThroughFile, then ReadHeader and ReadLevel. Bytes and
// normals are compared position by position, so the depth-first node order is part of what the
// tests fix.
const QELMathPointf kOrigin(0.0f, 0.0f, 0.0f);

using Bytes = std::vector<unsigned char>;

// Copies the streamer's whole buffer so that it compares with a literal byte list; a streamer
// nothing was written to gives an empty vector.
Bytes BytesOf(const QELStreamer& streamer)
{
    return Bytes(streamer.GetBuffer(), streamer.GetBuffer() + streamer.GetLength());
}

// Root of half size 4 and minimum 1 (levels of half size 4, 2, 1) with nodes in
// octants 0 and 5, each with one child in octant 2; points relative to the centre.
void FillTwoBranches(QELVizVoxelBox& box)
{
    // Offsets from the centre give the same tree wherever the box stands, but the box must have
    // half size 4 and minimum 1 for the expected bytes to hold. The ASSERTs leave only this helper
    // when they fail, not the calling test.
    const QELMathPointf c = box.GetCenter();
    // Octant 0 -> centre c + (-2, -2, -2); its octant 2 (+y) -> c + (-3, -1, -3).
    ASSERT_EQ(
        AddToBox(box, SmallTriangleAround(QELMathPointf(c.x - 3.0f, c.y - 1.0f, c.z - 3.0f), 0.25f),
                 QELMathPointf(1.0f, 0.0f, 0.0f), 2.0f),
        1);
    // Octant 5 (+x, +z) -> c + (2, -2, 2); its octant 2 -> c + (1, -1, 1).
    ASSERT_EQ(
        AddToBox(box, SmallTriangleAround(QELMathPointf(c.x + 1.0f, c.y - 1.0f, c.z + 1.0f), 0.25f),
                 QELMathPointf(0.0f, 1.0f, 0.0f), 1.0f),
        1);
}

// A chain of eleven levels (half sizes 1024 .. 1): octant 7 from the root, then
// octant 0 all the way down, towards the origin.
void FillElevenLevels(QELVizVoxelBox& box)
{
    // Needs a root centred at the origin. The triangle spans 0.49 to 0.51 in x and y, clear of the
    // planes through 0 and of every split plane from 512 down to 1, so each level gets exactly one
    // node.
    ASSERT_EQ(AddToBox(box, SmallTriangleAround(QELMathPointf(0.5f, 0.5f, 0.5f), 0.01f)), 1);
    // Halving 1024 ten times gives 1, the minimum, hence eleven levels with the root.
    ASSERT_EQ(box.GetDepth(), 11u);
}

// The fields in stream order: four floats and a 32-bit count, 20 bytes in all.
struct Header
{
    float center[3];
    float halfSize;
    // Counts the finest level too, so a box of three levels has 3 here while its representation
    // holds two records.
    unsigned int depth;
};

// Reads the fields in the order they were written. The && chain stops at the first failed read, so
// the reported error is that of the field that broke.
Header ReadHeader(const QELStreamer& streamer)
{
    // Zeroed first, so fields after a failed read have a defined value when the caller compares
    // them.
    Header header{};
    QELStreamReader reader(streamer.GetBuffer(), streamer.GetLength());
    EXPECT_TRUE(reader.ReadFloat(header.center[0], "centre x") &&
                reader.ReadFloat(header.center[1], "centre y") &&
                reader.ReadFloat(header.center[2], "centre z") &&
                reader.ReadFloat(header.halfSize, "half size") &&
                reader.ReadUInt(header.depth, "level count"))
        << reader.Error();
    EXPECT_EQ(reader.Remaining(), 0u) << "the header is all the box's own streamer holds";
    return header;
}

// The bytes of one level container: its count, then the occupancy bytes.
Bytes ReadLevel(const QELHXBContainer& level)
{
    // Reads through the bounded reader and checks the stored count against the bytes that really
    // follow it.
    const QELStreamer* streamer = level.GetStreamer();
    QELStreamReader reader(streamer->GetBuffer(), streamer->GetLength());
    // If the read fails and leaves -1, the cast below turns it into the largest size_t, which
    // cannot match the bytes remaining.
    int count = -1;
    EXPECT_TRUE(reader.ReadInt(count, "count")) << reader.Error();
    EXPECT_EQ(static_cast<size_t>(count), reader.Remaining())
        << "the patched count equals the bytes after it";
    // Sized from what is left in the stream, not from the stored count, so a wrong count shows up
    // as a failed check and not as a huge or short buffer.
    Bytes bytes(reader.Remaining());
    EXPECT_TRUE(reader.ReadBytes(bytes.data(), bytes.size(), "bytes")) << reader.Error();
    return bytes;
}

// Saves the container tree to a file and loads it back, so every check below
// reads what a later reader of the file would.
std::unique_ptr<QELHXBContainer> ThroughFile(const QELHXBContainer& container, const char* name)
{
    // Each caller passes its own file name, so tests run in separate processes do not overwrite
    // each other's file.
    const std::string path = testing::TempDir() + name;
    std::string error;
    EXPECT_TRUE(container.SaveToFile(path.c_str(), &error)) << error;
    std::unique_ptr<QELHXBContainer> loaded(QELHXBContainer::LoadFromFile(path.c_str(), &error));
    EXPECT_NE(loaded, nullptr) << error;
    // The file is gone before the caller looks at the tree, so the checks work on what was loaded.
    // The result is null when loading failed, and callers must test it first.
    std::remove(path.c_str());
    return loaded;
}

// A representation is given up through Destroy(), not delete. unique_ptr skips the deleter for
// null, so a null from BuildRep can be held as well.
struct RepDeleter
{
    void operator()(QELVizVoxelRep* rep) const { rep->Destroy(); }
};
using RepPtr = std::unique_ptr<QELVizVoxelRep, RepDeleter>;

// Copies out of the record, so the result stays valid after the representation is destroyed.
Bytes LevelBytes(const _QELVizVoxelLevel& level)
{
    return Bytes(level._bytes, level._bytes + level._nbBytes);
}

// _nbBytes is the length of both arrays: a level has one occupancy byte and one normal for each
// node.
std::vector<unsigned short> LevelNormals(const _QELVizVoxelLevel& level)
{
    return std::vector<unsigned short>(level._normals, level._normals + level._nbBytes);
}

// Fetches the normals of one level and checks that exactly nodeCount of them were written.
std::vector<unsigned short> NormalsOfLevel(QELVizVoxelBox& box, int level, int nodeCount)
{
    // One slot more than needed, filled with 0xFFFF, shows a write past the end. It also gives a
    // valid pointer when nodeCount is 0.
    std::vector<unsigned short> normals(static_cast<size_t>(nodeCount) + 1, 0xFFFF);
    int count = 0;
    box.GetNormalLevel(level, 0, normals.data(), count);
    EXPECT_EQ(count, nodeCount);
    EXPECT_EQ(normals.back(), 0xFFFF) << "nothing written past the level's nodes";
    normals.pop_back();
    return normals;
}

// Expected values use the same packing function as the encoder, so these tests check which normal
// a node keeps and that it was normalised, not the packed format itself. Callers pass unit
// vectors.
unsigned short Packed(float x, float y, float z)
{
    return QELVizCompressNormal(x, y, z);
}
} // namespace

// ---------------------------------------------------------------------------
// Levels

TEST(VoxelBoxLevels, StreamLevelWritesOneBytePerNodeInDepthFirstOrder)
{
    QELVizVoxelBox box(kOrigin, 4.0f, 1.0f);
    FillTwoBranches(box);
    struct Case
    {
        const char* name;
        int level;
        // The depth the starting box is taken to have. With level 0 and depth 1 the wanted level
        // lies above the start, so nothing is written.
        int depth;
        Bytes bytes;
    };
    // The root has children 0 and 5: 1 + 32 = 0x21. Each of those has only child 2: 1 << 2 = 0x04.
    // The two finest nodes have no children and give 0x00.
    const Case cases[] = {
        {"level 0", 0, 0, {0x21}},
        {"level 1", 1, 0, {0x04, 0x04}},
        {"deepest level", 2, 0, {0x00, 0x00}},
        {"below the deepest", 3, 0, {}},
        {"far below", 200, 0, {}},
        {"depth past the level", 0, 1, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QELStreamer streamer;
        EXPECT_EQ(box.StreamLevel(streamer, c.level, c.depth), c.bytes.size());
        EXPECT_EQ(BytesOf(streamer), c.bytes);
    }
}

TEST(VoxelBoxLevels, PacksTheUnitNormalOfEachNode)
{
    // A normal with a NaN component cannot be normalised; like the zero normal, it is expected to
    // fall back to +z.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        QELMathPointf normal;
        float weight;
        unsigned short packed;
    };
    // The 3-4-0 normal has length 5, so it must come out as (0.6, 0.8, 0). The last three rows
    // share the +z fallback: no normal was kept, or the kept one has no usable length.
    const Case cases[] = {
        {"length 2 along z", {0.0f, 0.0f, 2.0f}, 1.0f, Packed(0.0f, 0.0f, 1.0f)},
        {"3-4-0 triangle", {3.0f, 4.0f, 0.0f}, 1.0f, Packed(0.6f, 0.8f, 0.0f)},
        {"down, length 5", {0.0f, 0.0f, -5.0f}, 1.0f, Packed(0.0f, 0.0f, -1.0f)},
        {"never weighted", {1.0f, 0.0f, 0.0f}, 0.0f, Packed(0.0f, 0.0f, 1.0f)},
        {"zero normal", {0.0f, 0.0f, 0.0f}, 1.0f, Packed(0.0f, 0.0f, 1.0f)},
        {"NaN normal", {nan, 0.0f, 1.0f}, 1.0f, Packed(0.0f, 0.0f, 1.0f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QELVizVoxelBox box(kOrigin, 4.0f, 4.0f);
        // The triangle counts as inserted in every row; an unusable normal or weight does not make
        // the box refuse it.
        ASSERT_EQ(AddToBox(box, SmallTriangleAround(kOrigin, 1.0f), c.normal, c.weight), 1);
        EXPECT_EQ(NormalsOfLevel(box, 0, 1)[0], c.packed);
    }
}

TEST(VoxelBoxLevels, NormalsFollowTheByteOrder)
{
    // The branch in octant 0 has weight 2 and normal +x, the one in octant 5 weight 1 and normal
    // +y. Only the root sees both, so only there does the weight decide.
    QELVizVoxelBox box(kOrigin, 4.0f, 1.0f);
    FillTwoBranches(box);
    EXPECT_EQ(NormalsOfLevel(box, 0, 1), std::vector<unsigned short>{Packed(1.0f, 0.0f, 0.0f)})
        << "the root keeps the heavier triangle";
    const std::vector<unsigned short> branches = {Packed(1.0f, 0.0f, 0.0f),
                                                  Packed(0.0f, 1.0f, 0.0f)};
    EXPECT_EQ(NormalsOfLevel(box, 1, 2), branches) << "octant 0 before octant 5";
    EXPECT_EQ(NormalsOfLevel(box, 2, 2), branches);
    // Level 3 is below the finest nodes: the count must stay 0 and the guard slot untouched.
    EXPECT_TRUE(NormalsOfLevel(box, 3, 0).empty());
}

// ---------------------------------------------------------------------------
// Stream

TEST(VoxelBoxStream, TwoBranchesReadBackThroughTheContainerFile)
{
    QELVizVoxelBox box(kOrigin, 4.0f, 1.0f);
    FillTwoBranches(box);
    QELHXBContainer container("Box");
    // Both the flag and a streamer that belongs to a container are needed for the levels to be
    // written as child containers.
    box.Stream(*container.GetStreamer(), 1);

    const std::unique_ptr<QELHXBContainer> loaded = ThroughFile(container, "box_two_branches.hxb");
    ASSERT_NE(loaded, nullptr);
    const Header header = ReadHeader(*loaded->GetStreamer());
    EXPECT_EQ(header.center[0], 0.0f);
    EXPECT_EQ(header.center[1], 0.0f);
    EXPECT_EQ(header.center[2], 0.0f);
    EXPECT_EQ(header.halfSize, 4.0f);
    // Half sizes 4, 2 and 1 make three levels, and the container must have as many children as
    // this count.
    EXPECT_EQ(header.depth, 3u);

    const Bytes expected[] = {{0x21}, {0x04, 0x04}, {0x00, 0x00}};
    ASSERT_EQ(loaded->GetNbChildren(), 3);
    for (int level = 0; level < 3; ++level)
    {
        SCOPED_TRACE(level);
        const QELHXBContainer* child = loaded->GetChild(level);
        EXPECT_EQ(std::string(child->GetName()), "Level" + std::to_string(level));
        EXPECT_EQ(ReadLevel(*child), expected[level]);
    }
    // The count is a little-endian int32 in front of the bytes.
    const Bytes level1 = BytesOf(*loaded->FindChild("Level1")->GetStreamer());
    // Four bytes of count, lowest first, then the two nodes' occupancy bytes: six bytes in all.
    EXPECT_EQ(level1, (Bytes{0x02, 0x00, 0x00, 0x00, 0x04, 0x04}));
}

TEST(VoxelBoxStream, LevelNamesHaveNoLeadingZeros)
{
    QELVizVoxelBox box(kOrigin, 1024.0f, 1.0f);
    FillElevenLevels(box);
    QELHXBContainer container("Box");
    box.Stream(*container.GetStreamer(), 1);
    const std::unique_ptr<QELHXBContainer> loaded = ThroughFile(container, "box_eleven.hxb");
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetNbChildren(), 11);
    for (int level = 0; level < 11; ++level)
    {
        SCOPED_TRACE(level);
        const QELHXBContainer* child = loaded->GetChild(level);
        EXPECT_EQ(std::string(child->GetName()), "Level" + std::to_string(level));
        // The root's only child is octant 7, bit 7 = 0x80. Levels 1 to 9 each continue through
        // octant 0, bit 0 = 0x01, and level 10 is the finest, with no child.
        const unsigned char expected = level == 0 ? 0x80 : (level < 10 ? 0x01 : 0x00);
        EXPECT_EQ(ReadLevel(*child), Bytes{expected});
    }
    // Ten is the first level number with two digits, so this pair tells a plain number from a
    // padded one.
    EXPECT_NE(loaded->FindChild("Level10"), nullptr);
    EXPECT_EQ(loaded->FindChild("Level010"), nullptr);
}

TEST(VoxelBoxStream, WritesTheHeaderAloneWithoutFlagOrContainer)
{
    struct Case
    {
        const char* name;
        bool withContainer;
        int levelsFlag;
    };
    // The three combinations in which at least one condition for writing levels is absent.
    const Case cases[] = {
        {"flag 0 with a container", true, 0},
        {"flag 1 without a container", false, 1},
        {"flag 0 without a container", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The three coordinates differ, so swapped fields would show, and each is exact in binary,
        // so the floats can be compared for equality.
        QELVizVoxelBox box(QELMathPointf(1.5f, -2.0f, 3.25f), 4.0f, 1.0f);
        FillTwoBranches(box);
        QELHXBContainer container("Box");
        QELStreamer freeStreamer;
        // freeStreamer belongs to no container, so there is nowhere to create level children even
        // with the flag set.
        QELStreamer& streamer = c.withContainer ? *container.GetStreamer() : freeStreamer;
        box.Stream(streamer, c.levelsFlag);
        EXPECT_EQ(streamer.GetLength(), 20u) << "four floats and the level count";
        const Header header = ReadHeader(streamer);
        EXPECT_EQ(header.center[0], 1.5f);
        EXPECT_EQ(header.center[1], -2.0f);
        EXPECT_EQ(header.center[2], 3.25f);
        EXPECT_EQ(header.depth, 3u);
        EXPECT_EQ(container.GetNbChildren(), 0);
    }
}

TEST(VoxelBoxStream, LoneBoxWritesOneLevelWithAZeroByte)
{
    struct Case
    {
        const char* name;
        bool emptyChildren;
        bool withTriangle;
    };
    const Case cases[] = {
        {"fresh box", false, false},
        {"box with empty outside children", true, false},
        {"box at its minimum holding a triangle", false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QELVizVoxelBox box(kOrigin, 4.0f, 4.0f);
        if (c.emptyChildren)
        {
            // Children 1 and 6 exist but hold no triangles, so their bits must stay clear: the
            // byte is 0x00, not 0x42.
            QELVizVoxelBox::CreateChild(box, box.GetChildren()[1], 1);
            QELVizVoxelBox::CreateChild(box, box.GetChildren()[6], 6);
        }
        if (c.withTriangle)
        {
            // Half size equals the minimum here, so the triangle stays in the root and no child
            // bit appears.
            ASSERT_EQ(AddToBox(box, SmallTriangleAround(kOrigin, 1.0f)), 1);
        }
        QELHXBContainer container("Box");
        box.Stream(*container.GetStreamer(), 1);
        EXPECT_EQ(ReadHeader(*container.GetStreamer()).depth, 1u);
        ASSERT_EQ(container.GetNbChildren(), 1);
        EXPECT_EQ(std::string(container.GetChild(0)->GetName()), "Level0");
        EXPECT_EQ(ReadLevel(*container.GetChild(0)), Bytes{0x00});
    }
}

TEST(VoxelBoxStream, LevelWhoseContainerCannotBeMadeFailsTheStream)
{
    QELVizVoxelBox box(kOrigin, 4.0f, 1.0f);
    FillTwoBranches(box);
    QELHXBContainer container("Box");
    // The name is taken, so the level's own container cannot be created.
    QELHXBContainer* taken = container.CreateChildContainer("Level1");
    // Without this container in place the name would be free, and the stream would succeed for the
    // wrong reason.
    ASSERT_NE(taken, nullptr);
    box.Stream(*container.GetStreamer(), 1);

    EXPECT_TRUE(container.GetStreamer()->IsFailed())
        << "a header counting a level that is not there is no result";
    // The stream must not fall back to writing the level into the container that already had the
    // name.
    EXPECT_EQ(taken->GetStreamer()->GetLength(), 0u);
}

// ---------------------------------------------------------------------------
// BuildRep

TEST(VoxelBoxRep, EncodesAllLevelsButTheFinest)
{
    QELVizVoxelBox box(kOrigin, 4.0f, 1.0f);
    FillTwoBranches(box);
    const RepPtr rep(box.BuildRep());
    ASSERT_NE(rep, nullptr);
    // The set bits of level 1 already say where the finest nodes are, so level 2 needs no record
    // of its own.
    ASSERT_EQ(rep->GetNbLevels(), 2) << "depth 3: the last record marks the finest nodes";
    EXPECT_EQ(rep->GetHalfSize(), 4);
    const Bytes bytes[] = {{0x21}, {0x04, 0x04}};
    for (int level = 0; level < 2; ++level)
    {
        SCOPED_TRACE(level);
        const _QELVizVoxelLevel& record = *rep->GetLevel(level);
        EXPECT_EQ(record._reserved, 0);
        EXPECT_EQ(LevelBytes(record), bytes[level]);
        // The record's normals must match what the box itself reports for that level, node for
        // node.
        EXPECT_EQ(LevelNormals(record),
                  NormalsOfLevel(box, level, static_cast<int>(bytes[level].size())));
    }
}

TEST(VoxelBoxRep, StreamsAsTheDecoderExpects)
{
    struct Case
    {
        const char* name;
        float halfSize;
        float minHalfSize;
        // The number of records expected: depth minus one, 2 for depth 3 and 10 for depth 11, but
        // never less than one, so the lone box of depth 1 still has a record. It also selects the
        // shape to fill below.
        int levels;
    };
    const Case cases[] = {
        {"lone box", 4.0f, 4.0f, 1},
        {"two branches", 4.0f, 1.0f, 2},
        {"eleven levels", 1024.0f, 1.0f, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QELVizVoxelBox box(kOrigin, c.halfSize, c.minHalfSize);
        if (c.levels == 2)
        {
            FillTwoBranches(box);
        }
        else if (c.levels == 10)
        {
            FillElevenLevels(box);
        }
        const RepPtr rep(box.BuildRep());
        ASSERT_NE(rep, nullptr);
        QELStreamer streamer;
        rep->Stream(streamer, 0);
        QELVizVoxelRepData decoded;
        std::string error;
        // Decoding must succeed before the levels are indexed; a failure ends the test with the
        // decoder's message.
        ASSERT_TRUE(
            QELVizDecodeVoxelRep(streamer.GetBuffer(), streamer.GetLength(), decoded, &error))
            << error;
        ASSERT_EQ(decoded.levels.size(), static_cast<size_t>(c.levels));
        for (int level = 0; level < c.levels; ++level)
        {
            SCOPED_TRACE(level);
            EXPECT_EQ(decoded.levels[static_cast<size_t>(level)].bytes,
                      LevelBytes(*rep->GetLevel(level)));
            EXPECT_EQ(decoded.levels[static_cast<size_t>(level)].normals,
                      LevelNormals(*rep->GetLevel(level)));
        }
        // No triangle was added to the lone box, so its one node has no child bits and the default
        // +z normal.
        if (c.levels == 1)
        {
            EXPECT_EQ(decoded.levels[0].bytes, Bytes{0x00}) << "a lone box marks no child";
            EXPECT_EQ(decoded.levels[0].normals,
                      std::vector<unsigned short>{Packed(0.0f, 0.0f, 1.0f)});
        }
    }
}

TEST(VoxelBoxRep, TruncatesTheHalfSizeTowardZero)
{
    // Converting a float outside the int range, or a NaN, is undefined in C++, so the
    // representation needs a fixed result for each such half size.
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        float halfSize;
        int truncated;
    };
    // Truncation drops the fraction on both sides of zero: 50.75 gives 50, and -7.9 gives -7,
    // where rounding down would give -8.
    const Case cases[] = {
        {"7.9", 7.9f, 7},
        {"0.9", 0.9f, 0},
        {"50.75", 50.75f, 50},
        {"negative -7.9", -7.9f, -7},
        {"above the int range saturates", 1e30f, INT_MAX},
        {"infinity saturates", inf, INT_MAX},
        {"below the int range saturates", -1e30f, INT_MIN},
        {"NaN gives 0", std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // No triangle is added, so even sizes that would refuse every triangle still encode as one
        // level.
        QELVizVoxelBox box(QELMathPointf(1.0f, 2.0f, 3.0f), c.halfSize, 0.5f);
        const RepPtr rep(box.BuildRep());
        ASSERT_NE(rep, nullptr);
        EXPECT_EQ(rep->GetHalfSize(), c.truncated);
        // Only the half size becomes an integer; the centre stays a float.
        EXPECT_EQ(rep->GetCenter().z, 3.0f);
        EXPECT_EQ(rep->GetNbLevels(), 1);
    }
}

TEST(VoxelBoxRep, LeavesTheBoxUnchanged)
{
    QELVizVoxelBox box(kOrigin, 4.0f, 1.0f);
    FillTwoBranches(box);
    // Encoding, streaming and encoding again must give equal records, which shows that neither
    // output alters the nodes, their order or their normals.
    const RepPtr first(box.BuildRep());
    QELHXBContainer container("Box");
    box.Stream(*container.GetStreamer(), 1);
    const RepPtr second(box.BuildRep());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(first->GetNbLevels(), second->GetNbLevels());
    for (int level = 0; level < first->GetNbLevels(); ++level)
    {
        SCOPED_TRACE(level);
        EXPECT_EQ(LevelBytes(*first->GetLevel(level)), LevelBytes(*second->GetLevel(level)));
        EXPECT_EQ(LevelNormals(*first->GetLevel(level)), LevelNormals(*second->GetLevel(level)));
    }
    EXPECT_EQ(box.GetDepth(), 3u);
}
