// Reading a saved container back: the default sample run, as a user's first
// command makes it, a container saved in version 1 of the file format, and the
// reader's refusal of containers whose parts were damaged or disagree with each
// other (each part mutated in-process), or whose bytes were flipped on disk.
#include "QELHXBContainer.h"
#include "ToolTestSupport.h"
#include "result/RunRecord.h"
#include "result/VoxelCells.h"

#include <png.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>

using namespace tooltest;

namespace
{

// Loads a container and hands ownership to the caller. A failed load is recorded with the reader's
// own error text, but EXPECT_NE does not stop the test, so null can still come back and callers
// assert on the pointer before they use it.
std::unique_ptr<QELHXBContainer> Load(const std::string& path)
{
    std::string error;
    std::unique_ptr<QELHXBContainer> root(QELHXBContainer::LoadFromFile(path.c_str(), &error));
    EXPECT_NE(root, nullptr) << error;
    return root;
}

TEST(VoxelizeSample, DefaultRunWritesEveryOutputAndReadsBack)
{
    ScratchDir dir;
    const ToolRun run =
        RunVoxelize({"--octree", "box", "-o", "sample.hxb", "--png", "sample.png", "--ply",
                     "sample.ply", "--vox", "sample.vox", "--dump", "sample.txt"},
                    dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Each label is searched with the line break and two-space indent before it and a space after
    // it. A hit therefore has to be a whole label at the start of a summary line: "levels" is not
    // satisfied by the line for "cells per level".
    for (const char* label : {"input triangles", "root cube", "levels", "cells per level",
                              "finest cell", "time", "outputs"})
    {
        EXPECT_NE(run.out.find(std::string("\n  ") + label + " "), std::string::npos) << label;
    }

    const std::unique_ptr<QELHXBContainer> root = Load(dir / "sample.hxb");
    ASSERT_NE(root, nullptr);
    VoxelResult result;
    std::string error;
    ASSERT_TRUE(ReadVoxelResult(*root, result, error)) << error;
    // The number of levels stored has to equal the number the tree declares. The loop below
    // indexes tree.levels up to nbLevels and relies on this.
    EXPECT_EQ(result.tree.levels.size(), result.tree.nbLevels) << "the sample reaches its leaves";
    ASSERT_TRUE(result.box.present);
    // The box counts one level more than the tree, so for a tree of 5 levels its depth is 6. The
    // loop compares only the levels both have and leaves the extra one out.
    ASSERT_EQ(result.box.depth, result.tree.nbLevels + 1);
    for (unsigned int level = 0; level < result.tree.nbLevels; ++level)
    {
        EXPECT_EQ(result.box.levels[level].bytes, result.tree.levels[level].bytes)
            << "box and tree disagree at level " << level << " on the same world triangles";
    }

    CellSet cells;
    ASSERT_TRUE(ExtractFinestCells(result.tree, cells, error)) << error;
    const std::string ply = ReadText(dir / "sample.ply");
    // The PLY header has to declare one vertex for each finest cell, counted from the container
    // and not from the run's own summary. The line breaks on both sides keep 12 from matching
    // inside 123.
    EXPECT_NE(ply.find("\nelement vertex " + std::to_string(cells.cells.size()) + "\n"),
              std::string::npos);
    png_image image;
    // libpng's simplified API expects a cleared struct with its version set before the read
    // begins. Beginning the read fills in width and height; the pixels are never read, so
    // png_image_free has to release what the call allocated.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir / "sample.png").c_str()));
    EXPECT_EQ(image.width, 800u);
    EXPECT_EQ(image.height, 800u);
    png_image_free(&image);
    // rfind with start position 0 can match only at the very front, which makes it a prefix test
    // on the file's signature.
    EXPECT_EQ(ReadText(dir / "sample.vox").rfind("VOX ", 0), 0u);

    // The round trip: info sees nothing but the saved file, so equal dumps mean the container kept
    // everything the dump shows. The new dump has its own name so that the first one survives for
    // the comparison.
    const ToolRun info = RunVoxelize({"info", "sample.hxb", "--dump", "again.txt"}, dir.Path());
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(ReadText(dir / "again.txt"), ReadText(dir / "sample.txt"));
    EXPECT_NE(info.out.find("cells per level"), std::string::npos);
}

// The bar is for people: on a terminal both phases show it, ending at 100%
// and erased afterwards; the error runs and pipes elsewhere never see it.
TEST(VoxelizeSample, ProgressBarOnlyOnATerminal)
{
    ScratchDir dir;
    const ToolRun run = RunVoxelizeOnTerminal({"--octree", "box", "-o", "sample.hxb"}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* phase : {"voxels", "box"})
    {
        // The bar redraws itself after a carriage return, so the phase name is looked for right
        // behind one. The search for 100% starts at that place, and a value printed before the
        // phase began does not count.
        const std::size_t at = run.err.find(std::string("\r") + phase);
        ASSERT_NE(at, std::string::npos) << phase << " in " << run.err;
        EXPECT_NE(run.err.find("100%", at), std::string::npos) << phase;
    }
    // Carriage return followed by ESC [ K moves the cursor to column one and clears to the end of
    // the line.
    EXPECT_NE(run.err.rfind("\r\033[K"), std::string::npos) << "the bar is erased at the end";
}

// A container from the sample run, loaded once for all mutation cases.
class DamagedContainer : public ::testing::Test
{
protected:
    // GoogleTest calls this once, before the first test of the suite. The run asks for the box
    // octree because many of the mutations below edit the box's child containers.
    static void SetUpTestSuite()
    {
        const ToolRun run = RunVoxelize({"-q", "--octree", "box", "-o", "good.hxb"}, Dir().Path());
        ASSERT_EQ(run.status, 0) << run.err;
    }
    // A function-local static is built on the first call and lives until the program exits, so all
    // tests of the suite share one directory. They write under names of their own, such as
    // flipped.hxb and absurd.hxb, and must leave good.hxb as it is.
    static ScratchDir& Dir()
    {
        static ScratchDir dir;
        return dir;
    }
    // Reads good.hxb from disk again on each call, so a mutation made to one container cannot
    // reach the next case.
    static std::unique_ptr<QELHXBContainer> Fresh() { return Load(Dir() / "good.hxb"); }
};

// Swaps the whole content of a streamer. The streamer is emptied before the bytes are written, so
// they must be a separate copy, as BytesOf returns, and not a view into the same buffer.
void Replace(QELStreamer& streamer, const std::vector<unsigned char>& bytes)
{
    streamer.Reset();
    streamer.WriteBytes(bytes.data(), bytes.size());
}

// Returns a copy, which stays valid when the streamer is reset or rewritten afterwards.
std::vector<unsigned char> BytesOf(const QELStreamer& streamer)
{
    return std::vector<unsigned char>(streamer.GetBuffer(),
                                      streamer.GetBuffer() + streamer.GetLength());
}

// One way to spoil a container: apply edits it in memory, and message is a piece of text that the
// resulting error has to contain. An ASSERT that fails inside apply leaves only that function; the
// failure is recorded and the loop over the cases continues.
struct Mutation
{
    const char* name;
    std::function<void(QELHXBContainer&)> apply;
    const char* message;
};

TEST_F(DamagedContainer, EveryDamagedOrInconsistentPartIsRefused)
{
    const Mutation cases[] = {
        {"RepresentationTruncated",
         [](QELHXBContainer& root)
         {
             std::vector<unsigned char> bytes = BytesOf(*root.GetStreamer());
             bytes.resize(bytes.size() / 2);
             Replace(*root.GetStreamer(), bytes);
         },
         "damaged voxel representation"},
        {"RepresentationMissing", [](QELHXBContainer& root) { root.GetStreamer()->Reset(); },
         "no voxel representation"},
        {"RunRecordTruncated",
         [](QELHXBContainer& root)
         {
             QELStreamer& s = *root.FindChild(kRunContainerName)->GetStreamer();
             std::vector<unsigned char> bytes = BytesOf(s);
             // Only the tail is cut, so the record begins soundly and the loss shows up only
             // towards its end.
             bytes.resize(bytes.size() - 3);
             Replace(s, bytes);
         },
         "damaged run record"},
        {"RunRecordCentreMoved",
         [](QELHXBContainer& root)
         {
             QELStreamer& s = *root.FindChild(kRunContainerName)->GetStreamer();
             const std::vector<unsigned char> bytes = BytesOf(s);
             RunRecord record;
             std::string error;
             ASSERT_TRUE(ParseRunRecord(bytes.data(), bytes.size(), record, error)) << error;
             // The record is parsed, changed and streamed again, so it stays well formed. Only a
             // comparison with the centre held in the voxel representation can reveal the shift.
             record.center.x += 1.0f;
             s.Reset();
             StreamRunRecord(record, s);
         },
         "does not match its voxel representation"},
        {"RunRecordLosesTheBox",
         [](QELHXBContainer& root)
         {
             QELStreamer& s = *root.FindChild(kRunContainerName)->GetStreamer();
             const std::vector<unsigned char> bytes = BytesOf(s);
             RunRecord record;
             std::string error;
             ASSERT_TRUE(ParseRunRecord(bytes.data(), bytes.size(), record, error)) << error;
             // The flag and the normals go together, which keeps the record consistent in itself.
             // The box's child container is still there, and that contradiction is what has to be
             // refused.
             record.hasBox = false;
             record.boxNormals.clear();
             s.Reset();
             StreamRunRecord(record, s);
         },
         "box and its run record disagree"},
        {"BoxHeaderTruncated",
         [](QELHXBContainer& root)
         {
             QELStreamer& s = *root.FindChild(kBoxContainerName)->GetStreamer();
             std::vector<unsigned char> bytes = BytesOf(s);
             bytes.pop_back();
             Replace(s, bytes);
         },
         "damaged box header"},
        {"BoxLevelGainsANode",
         [](QELHXBContainer& root)
         {
             QELStreamer& s =
                 *root.FindChild(kBoxContainerName)->FindChild("Level1")->GetStreamer();
             std::vector<unsigned char> bytes = BytesOf(s);
             // The leading count goes up by one and one byte is added at the end, so count and
             // length move together. The level has to be refused for disagreeing with the other
             // parts, not for being cut short.
             bytes[0] = static_cast<unsigned char>(bytes[0] + 1);
             bytes.push_back(0x01);
             Replace(s, bytes);
         },
         "disagree"},
        {"BoxLevelByteFlipped",
         [](QELHXBContainer& root)
         {
             QELStreamer& s =
                 *root.FindChild(kBoxContainerName)->FindChild("Level0")->GetStreamer();
             std::vector<unsigned char> bytes = BytesOf(s);
             // XOR with 0x80 toggles the top bit of the last byte, for example 0x01 becomes 0x81,
             // while count and length stay the same. The nodes of Level1 then no longer match the
             // bits of Level0.
             bytes.back() = static_cast<unsigned char>(bytes.back() ^ 0x80);
             Replace(s, bytes);
         },
         "do not follow from the bits of the level above"},
        {"BoxLevelCountTruncated",
         [](QELHXBContainer& root)
         {
             QELStreamer& s =
                 *root.FindChild(kBoxContainerName)->FindChild("Level2")->GetStreamer();
             // Two bytes are all that remains of the level, too few for the count it begins with.
             Replace(s, {0x01, 0x00});
         },
         "damaged box level Level2"},
    };
    for (const Mutation& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QELHXBContainer> root = Fresh();
        ASSERT_NE(root, nullptr);
        c.apply(*root);
        VoxelResult result;
        std::string error;
        EXPECT_FALSE(ReadVoxelResult(*root, result, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// Another host's container holds the representation alone: it still reads,
// with the representation's integer half size and its entry count as n.
TEST_F(DamagedContainer, RepresentationAloneReadsWithoutARunRecord)
{
    const std::unique_ptr<QELHXBContainer> full = Fresh();
    ASSERT_NE(full, nullptr);
    // The new container gets the representation's bytes and no child containers, so there is
    // neither a run record nor a box to find.
    QELHXBContainer bare("other host");
    bare.GetStreamer()->WriteBytes(full->GetStreamer()->GetBuffer(),
                                   full->GetStreamer()->GetLength());
    VoxelResult result;
    std::string error;
    ASSERT_TRUE(ReadVoxelResult(bare, result, error)) << error;
    EXPECT_FALSE(result.hasRunRecord);
    EXPECT_EQ(result.tree.nbLevels, result.tree.levels.size());
    EXPECT_EQ(result.tree.halfSize, static_cast<float>(result.tree.halfSizeInt));
    EXPECT_FALSE(result.box.present);
}

// A flipped bit anywhere in a saved file is refused by `voxelize info` in one
// line, before any export is made.
TEST_F(DamagedContainer, InfoRefusesFlippedBytesInOneLine)
{
    const std::vector<unsigned char> whole = ReadBytes(Dir() / "good.hxb");
    // Guards the modulo below, which needs a file that is not empty.
    ASSERT_GT(whole.size(), 16u);
    // The fixed seed, used with plain modulo and no library distribution, gives the same 24 flips
    // on each run and platform, so a failing trial can be repeated.
    std::mt19937 random(7u);
    for (int trial = 0; trial < 24; ++trial)
    {
        std::vector<unsigned char> bytes = whole;
        const std::size_t at = random() % bytes.size();
        // The shift is 0 to 7, so exactly one bit changes and the byte always differs from the
        // original.
        bytes[at] = static_cast<unsigned char>(bytes[at] ^ (1u << (random() % 8)));
        SCOPED_TRACE("bit flipped in byte " + std::to_string(at));
        const std::string path = Dir() / "flipped.hxb";
        WriteText(path, std::string(bytes.begin(), bytes.end()));
        const ToolRun run =
            RunVoxelize({"info", "flipped.hxb", "--dump", "flipped.txt"}, Dir().Path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("voxelize: error: ", 0), 0u) << run.err;
        // The first line break has to be the last character, which allows exactly one line. On
        // empty text both sides would be npos, because size() - 1 wraps around; the prefix check
        // above is what catches that case.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_FALSE(Exists(Dir() / "flipped.txt"));
    }
}

// A container saved before files carried a checksum reads as it always did.
TEST(VoxelizeSample, Version1ContainerReadsAsAFreshRun)
{
    ScratchDir dir;
    // The options have to stay those of the stored sample, a 20 mm cell size with the box octree.
    // Both dumps are written by the program under test, so a change to the dump's format alone
    // does not break the comparison.
    const ToolRun fresh =
        RunVoxelize({"-q", "--size", "20", "--octree", "box", "-o", "new.hxb", "--dump", "new.txt"},
                    dir.Path());
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    const ToolRun old = RunVoxelize(
        {"info", QELVIZ_SOURCE_DIR "/tests/voxelize/e2e/data/sample-20mm-box-version1.hxb",
         "--dump", "old.txt"},
        dir.Path());
    ASSERT_EQ(old.status, 0) << old.err;
    EXPECT_EQ(ReadText(dir / "old.txt"), ReadText(dir / "new.txt"));
}

// Overwrites four bytes in place and leaves the length alone, so only the value can be refused,
// not the size. The bounds check comes before any change: offset 12 needs at least 16 bytes, and a
// shorter streamer is left untouched.
void PatchFloat(QELStreamer& streamer, std::size_t offset, float value)
{
    std::vector<unsigned char> bytes = BytesOf(streamer);
    ASSERT_LE(offset + 4, bytes.size());
    std::memcpy(&bytes[offset], &value, 4); // the tests run on little-endian hosts
    Replace(streamer, bytes);
}

// Parses the run record, lets edit change it, and streams it back in its normal form. The streamer
// is reset only after the parse has succeeded, so a record that cannot be read is kept as it was.
void EditRunRecord(QELHXBContainer& root, const std::function<void(RunRecord&)>& edit)
{
    QELStreamer& s = *root.FindChild(kRunContainerName)->GetStreamer();
    const std::vector<unsigned char> bytes = BytesOf(s);
    RunRecord record;
    std::string error;
    ASSERT_TRUE(ParseRunRecord(bytes.data(), bytes.size(), record, error)) << error;
    edit(record);
    s.Reset();
    StreamRunRecord(record, s);
}

// Values no run writes, in a container whose file is otherwise sound (its
// checksum made afresh): `voxelize info` refuses each in one line naming the
// file and the value, and writes no export.
TEST_F(DamagedContainer, InfoRefusesValuesNoRunWritesInOneLine)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Two kinds of value are tried. NaN and infinity are refused for not being finite positive
    // numbers or coordinates. 1e30 is finite and passes such a check, so it has to be caught by
    // comparison: in the run record against the tree's levels, in the box header against the run
    // record.
    const Mutation cases[] = {
        {"RepresentationCentreNaN",
         [=](QELHXBContainer& root) { PatchFloat(*root.GetStreamer(), 12, nan); },
         "damaged voxel representation: centre (nan, "},
        {"RunRecordCentreNaN",
         [=](QELHXBContainer& root)
         { EditRunRecord(root, [=](RunRecord& r) { r.center.y = nan; }); },
         "damaged run record: run record: the tree centre is not finite"},
        {"RunRecordHalfSize1e30",
         [](QELHXBContainer& root)
         { EditRunRecord(root, [](RunRecord& r) { r.halfSize = 1e30f; }); },
         "tree levels do not follow from the half size 1e+30 mm"},
        {"RunRecordSizeInfinite",
         [=](QELHXBContainer& root)
         { EditRunRecord(root, [=](RunRecord& r) { r.sizeInMM = inf; }); },
         "cell size inf mm is not a positive finite number"},
        {"BoxCentreNaN",
         [=](QELHXBContainer& root)
         { PatchFloat(*root.FindChild(kBoxContainerName)->GetStreamer(), 4, nan); },
         "damaged box header: its centre or half size is not finite"},
        {"BoxHalfSize1e30",
         [](QELHXBContainer& root)
         { PatchFloat(*root.FindChild(kBoxContainerName)->GetStreamer(), 12, 1e30f); },
         "the container's box and its run record disagree"},
        {"BoxHalfSizeInfinite",
         [=](QELHXBContainer& root)
         { PatchFloat(*root.FindChild(kBoxContainerName)->GetStreamer(), 12, -inf); },
         "damaged box header: its centre or half size is not finite"},
    };
    for (const Mutation& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QELHXBContainer> root = Fresh();
        ASSERT_NE(root, nullptr);
        c.apply(*root);
        std::string error;
        // Here the damage goes through a file and the command line, where the test on damaged
        // parts above calls ReadVoxelResult in-process.
        ASSERT_TRUE(root->SaveToFile((Dir() / "absurd.hxb").c_str(), &error)) << error;
        const ToolRun run = RunVoxelize(
            {"info", "absurd.hxb", "--png", "absurd.png", "--dump", "absurd.txt"}, Dir().Path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("voxelize: error: absurd.hxb: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        // Two exports are requested and neither may exist, so the refusal has to come before the
        // first of them is written. The directory is shared by all cases, and a file left by one
        // would fail the later ones too.
        EXPECT_FALSE(Exists(Dir() / "absurd.png"));
        EXPECT_FALSE(Exists(Dir() / "absurd.txt"));
    }
}

} // namespace
