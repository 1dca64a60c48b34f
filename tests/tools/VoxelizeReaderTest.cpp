// Reading a saved container back: the default sample run, as a user's first
// command makes it, and the reader's refusal of containers whose parts were
// damaged or disagree with each other (each part mutated in-process).
#include "QELHXBContainer.h"
#include "RunRecord.h"
#include "ToolTestSupport.h"
#include "VoxelCells.h"

#include <png.h>

#include <cstring>
#include <functional>
#include <memory>

using namespace tooltest;

namespace
{

// Takes ownership of the raw pointer from LoadFromFile. A null result is recorded with EXPECT
// because ASSERT macros need a function returning void, so the failure does not stop the caller:
// each test that dereferences the result has to assert on it first.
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
    // The tool gets bare file names plus the scratch folder, and the checks below open the same
    // names through dir, so the outputs are looked for in the scratch folder and nowhere else.
    const ToolRun run =
        RunVoxelize({"--octree", "box", "-o", "sample.hxb", "--png", "sample.png", "--ply",
                     "sample.ply", "--vox", "sample.vox", "--dump", "sample.txt"},
                    dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (const char* label : {"input triangles", "root cube", "levels", "cells per level",
                              "finest cell", "time", "outputs"})
    {
        // The label must stand at the start of a line, after exactly two spaces, and be followed
        // by a space. That keeps "levels" or "time" from being satisfied by the same word in the
        // middle of another line.
        EXPECT_NE(run.out.find(std::string("\n  ") + label + " "), std::string::npos) << label;
    }

    const std::unique_ptr<QELHXBContainer> root = Load(dir / "sample.hxb");
    ASSERT_NE(root, nullptr);
    VoxelResult result;
    std::string error;
    ASSERT_TRUE(ReadVoxelResult(*root, result, error)) << error;
    EXPECT_EQ(result.tree.levels.size(), result.tree.nbLevels) << "the sample reaches its leaves";
    ASSERT_TRUE(result.box.present);
    // The box goes one level deeper than the tree. The loop below compares the first nbLevels
    // levels byte for byte, so the box's extra last level has no counterpart there and is not
    // compared.
    ASSERT_EQ(result.box.depth, result.tree.nbLevels + 1);
    for (unsigned int level = 0; level < result.tree.nbLevels; ++level)
    {
        EXPECT_EQ(result.box.levels[level].bytes, result.tree.levels[level].bytes)
            << "box and tree disagree at level " << level << " on the same world triangles";
    }

    CellSet cells;
    ASSERT_TRUE(ExtractFinestCells(result.tree, cells, error)) << error;
    const std::string ply = ReadText(dir / "sample.ply");
    // The PLY holds one vertex per finest cell. The newline on both sides makes the count exact:
    // with 12 cells, a header saying 120 would not match.
    EXPECT_NE(ply.find("\nelement vertex " + std::to_string(cells.cells.size()) + "\n"),
              std::string::npos);
    // libpng's simplified API wants the structure zeroed and its version set before the first
    // call. Beginning the read parses the header, which is enough for the size; as the read is
    // never finished, png_image_free has to release what it holds.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir / "sample.png").c_str()));
    EXPECT_EQ(image.width, 800u);
    EXPECT_EQ(image.height, 800u);
    png_image_free(&image);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test; an empty file gives npos and fails.
    EXPECT_EQ(ReadText(dir / "sample.vox").rfind("VOX ", 0), 0u);

    // The dump made from the saved container must equal the one written during the original run,
    // so whatever the dump prints has to survive the trip through the file.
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
        const std::size_t at = run.err.find(std::string("\r") + phase);
        ASSERT_NE(at, std::string::npos) << phase << " in " << run.err;
        // The search starts at the phase's own first appearance, so a 100% printed before the box
        // phase began cannot count for it.
        EXPECT_NE(run.err.find("100%", at), std::string::npos) << phase;
    }
    // Carriage return followed by the terminal's erase-to-end-of-line sequence.
    EXPECT_NE(run.err.rfind("\r\033[K"), std::string::npos) << "the bar is erased at the end";
}

// A container from the sample run, loaded once for all mutation cases.
class DamagedContainer : public ::testing::Test
{
protected:
    // Runs the tool once for the whole suite; the cases share the resulting file, not a loaded
    // container.
    static void SetUpTestSuite()
    {
        const ToolRun run = RunVoxelize({"-q", "--octree", "box", "-o", "good.hxb"}, Dir().Path());
        ASSERT_EQ(run.status, 0) << run.err;
    }
    // A function-local static is created on first use, here by SetUpTestSuite, and lives until the
    // process exits, so good.hxb stays available to each test of the suite.
    static ScratchDir& Dir()
    {
        static ScratchDir dir;
        return dir;
    }
    // Loads the file anew on each call. Mutations change the container in memory only, so damage
    // from one case cannot leak into the next.
    static std::unique_ptr<QELHXBContainer> Fresh() { return Load(Dir() / "good.hxb"); }
};

// Swaps the whole content of a streamer. The new bytes must not point into that streamer, since it
// is reset before they are written; callers edit a copy from BytesOf.
void Replace(QELStreamer& streamer, const std::vector<unsigned char>& bytes)
{
    streamer.Reset();
    streamer.WriteBytes(bytes.data(), bytes.size());
}

std::vector<unsigned char> BytesOf(const QELStreamer& streamer)
{
    return std::vector<unsigned char>(streamer.GetBuffer(),
                                      streamer.GetBuffer() + streamer.GetLength());
}

// One way to damage a good container, with a fragment that the reader's error must contain.
// Matching a fragment ties each case to its own reason for refusal, not just to any failure.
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
             // Needs a record of at least three bytes, as the unsigned subtraction would wrap
             // below that.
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
             // A failed ASSERT leaves only this lambda; the loop still goes on to read the
             // container.
             ASSERT_TRUE(ParseRunRecord(bytes.data(), bytes.size(), record, error)) << error;
             // The record is parsed, changed and written out whole, so it stays well formed and
             // only its centre contradicts the representation.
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
             // Flag and normals go together, which keeps the record consistent in itself, while
             // the box child remains in the container for it to contradict.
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
             // The first byte rises by one along with one appended byte, so the level gains a node
             // instead of a stray trailing byte.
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
             // The exclusive-or always changes the byte, 0x01 to 0x81 or 0x81 to 0x01, and leaves
             // the length alone. Level0 then implies other children than Level1 holds, hence an
             // error about the level above.
             bytes.back() = static_cast<unsigned char>(bytes.back() ^ 0x80);
             Replace(s, bytes);
         },
         "do not follow from the bits of the level above"},
        {"BoxLevelCountTruncated",
         [](QELHXBContainer& root)
         {
             QELStreamer& s =
                 *root.FindChild(kBoxContainerName)->FindChild("Level2")->GetStreamer();
             // Two bytes are too few for the level's count, and the expected error has to name the
             // level concerned.
             Replace(s, {0x01, 0x00});
         },
         "damaged box level Level2"},
    };
    for (const Mutation& c : cases)
    {
        // Adds the case name to each failure reported in this pass, including those from inside
        // apply.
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
    // Gets the root stream alone and no children, so there is neither a run record nor a box to
    // find.
    QELHXBContainer bare("other host");
    bare.GetStreamer()->WriteBytes(full->GetStreamer()->GetBuffer(),
                                   full->GetStreamer()->GetLength());
    VoxelResult result;
    std::string error;
    ASSERT_TRUE(ReadVoxelResult(bare, result, error)) << error;
    EXPECT_FALSE(result.hasRunRecord);
    EXPECT_EQ(result.tree.nbLevels, result.tree.levels.size());
    // Exact comparison is right here: without a record the half size is the converted integer
    // itself, with no rounding in between.
    EXPECT_EQ(result.tree.halfSize, static_cast<float>(result.tree.halfSizeInt));
    EXPECT_FALSE(result.box.present);
}

} // namespace
