// What voxelize refuses for the model's size, each in one line with nothing
// written: a voxel pass that cannot fit in --max-memory (by the estimate up
// front, or by a real allocation failure under the data-segment limit), and
// boxes that cannot be divided into cells (beyond single precision, after a
// --scale, or with no extent at all). Also the sizes --max-memory accepts, the levels the
// default size gives up to fit it, the model reader held to it, and the reader's deadline.
#include "ToolCaseTable.h"
#include "pass/MemoryGuard.h"
#include "read/ModelFile.h"

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

using namespace tooltest;

namespace
{

std::string OneTriangleStl(const char* a, const char* b, const char* c)
{
    return std::string("solid t\nfacet normal 0 0 1\nouter loop\nvertex ") + a + "\nvertex " + b +
           "\nvertex " + c + "\nendloop\nendfacet\nendsolid t\n";
}

// One slanted triangle across a 100 mm box: at 11 levels some 4.9 million
// finest cells, about 180 MB of tables.
void WriteSlantedTriangle(const ScratchDir& dir)
{
    WriteText(dir / "tri.stl", OneTriangleStl("0 0 0", "100 0 0", "0 100 100"));
    Old(dir, "out.hxb");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitEnforced = false; // the tool sets no limit under AddressSanitizer
#elif defined(__has_feature)
constexpr bool kLimitEnforced = !__has_feature(address_sanitizer);
#else
constexpr bool kLimitEnforced = true;
#endif

TEST(VoxelizeLimits, MemoryBeyondTheLimitIsRefusedWithNothingWritten)
{
    std::vector<RunCase> cases = {
        {"EstimateBeyondTheMachine",
         WriteSlantedTriangle,
         {"-q", "tri.stl", "--levels", "20", "-o", "out.hxb"},
         "the voxel pass at 20 levels needs at least",
         {},
         NoCheck},
        {"EstimateBeyondASmallLimit",
         WriteSlantedTriangle,
         {"-q", "tri.stl", "--levels", "11", "--max-memory", "16M", "-o", "out.hxb"},
         "more than the limit of 16 MiB; use a larger --size or --max-memory",
         {},
         NoCheck},
        {"FitsUnderASmallLimit",
         WriteSlantedTriangle,
         {"-q", "tri.stl", "--levels", "6", "--max-memory", "64M", "-o", "out.hxb"},
         nullptr,
         {"out.hxb"},
         NoCheck},
        // The plain pass's estimate (some 34 MB) fits; the attributes' triangles, keys and
        // lists (some 75 MB more) do not.
        {"AttributesBeyondASmallLimit",
         WriteSlantedTriangle,
         {"-q", "tri.stl", "--levels", "11", "--max-memory", "64M", "--attributes", "-o",
          "out.hxb"},
         "the voxel pass at 11 levels with --attributes needs at least",
         {},
         NoCheck},
        {"AttributesFitUnderASmallLimit",
         WriteSlantedTriangle,
         {"-q", "tri.stl", "--levels", "6", "--max-memory", "64M", "--attributes", "-o", "out.hxb"},
         nullptr,
         {"out.hxb"},
         NoCheck},
    };
    if (kLimitEnforced)
    { // the run itself, before any pass, is past the limit
        cases.push_back({"RunAlreadyBeyondTheLimit",
                         NoSetup,
                         {"-q", "--max-memory", "10K"},
                         "the run already holds",
                         {},
                         [](const ScratchDir&, const ToolRun& run)
                         { EXPECT_EQ(run.err.find("voxel pass at"), std::string::npos); }});
    }
    if (kLimitEnforced)
    { // passes the estimate, then outgrows the limit during the pass
        cases.push_back({"AllocationFailsUnderTheLimit",
                         WriteSlantedTriangle,
                         {"-q", "tri.stl", "--levels", "11", "--max-memory", "100M", "-o",
                          "out.hxb", "--ply", "out.ply"},
                         "voxelize: error: out of memory at level 11 with the limit 100 MiB; use "
                         "a larger --size or --max-memory\n",
                         {},
                         NoCheck});
    }
    RunCases(cases);
}

// The level count a "using --levels N" line names; 0 without one.
int LevelsTaken(const std::string& err)
{
    const std::size_t at = err.find("using --levels ");
    return at == std::string::npos ? 0 : std::atoi(err.c_str() + at + 15);
}

TEST(VoxelizeLimits, TheDefaultSizeTakesFewerLevelsToFitTheMemoryLimit)
{
    for (const char* limit : {"64M", "512M"})
    {
        SCOPED_TRACE(limit);
        ScratchDir dir;
        WriteCube(dir); // 960 m across with --scale 60000: 17 levels at 10 mm
        const ToolRun fitted = RunVoxelize(
            {"-q", "cube.stl", "--scale", "60000", "--max-memory", limit, "-o", "fitted.hxb"},
            dir.Path());
        ASSERT_EQ(fitted.status, 0) << fitted.err;
        const int levels = LevelsTaken(fitted.err);
        EXPECT_GE(levels, 1) << fitted.err;
        EXPECT_LT(levels, 17) << fitted.err;
        EXPECT_EQ(std::count(fitted.err.begin(), fitted.err.end(), '\n'), 1) << fitted.err;
        EXPECT_NE(fitted.err.find("at the default size would need 17 levels, more than " +
                                  std::string(limit[0] == '6' ? "64 MiB" : "512 MiB")),
                  std::string::npos)
            << fitted.err;
        // The same bytes as asking for those levels.
        const ToolRun asked = RunVoxelize({"-q", "cube.stl", "--scale", "60000", "--levels",
                                           std::to_string(levels), "-o", "asked.hxb"},
                                          dir.Path());
        ASSERT_EQ(asked.status, 0) << asked.err;
        EXPECT_EQ(asked.err, "");
        EXPECT_EQ(ReadBytes(dir / "fitted.hxb"), ReadBytes(dir / "asked.hxb"));
    }
}

TEST(VoxelizeLimits, SizesAskedForAndRoomForNothingAreRefusedAtOnce)
{
    RunCases({
        {"SizeAskedFor",
         WriteCube,
         {"-q", "cube.stl", "--scale", "60000", "--size", "10", "--max-memory", "64M"},
         "the voxel pass at 17 levels needs at least",
         {},
         NoCheck},
        {"NotEvenOneLevelFits", // the sample: a model file's reader could not start at all
         NoSetup,
         {"-q", "--max-memory", "100"},
         "more than the limit of 100 B",
         {},
         NoCheck},
    });
}

TEST(VoxelizeLimits, TheDefaultLimitLeavesRoomForOtherRuns)
{
    const double memory = static_cast<double>(::sysconf(_SC_PHYS_PAGES)) *
                          static_cast<double>(::sysconf(_SC_PAGESIZE));
    EXPECT_GT(DefaultMemoryLimit(), 0u);
    EXPECT_LE(static_cast<double>(DefaultMemoryLimit()), memory / 4.0);
}

// An OFF header that promises 900 million vertices: the reader reserves some 10 GB for
// them before it finds three.
void WriteGreedyOff(const ScratchDir& dir)
{
    WriteText(dir / "greedy.off", "OFF\n900000000 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
}

TEST(VoxelizeLimits, TheModelReaderIsHeldToTheMemoryLimit)
{
    if (!kLimitEnforced)
    {
        GTEST_SKIP() << "the tool sets no limit under AddressSanitizer";
    }
    RunCases({
        {"Isolated",
         WriteGreedyOff,
         {"-q", "greedy.off", "--max-memory", "256M"},
         "cannot read greedy.off: the model reader ran out of memory (limit 256 MiB)",
         {},
         NoCheck},
        {"InTheToolsOwnProcess",
         WriteGreedyOff,
         {"-q", "greedy.off", "--max-memory", "256M", "--no-isolate"},
         "cannot read greedy.off: the model reader ran out of memory (limit 256 MiB)",
         {},
         NoCheck},
    });
}

TEST(VoxelizeLimits, TheReadDeadlineGrowsWithTheFile)
{
    const struct
    {
        std::uint64_t bytes;
        double seconds;
    } cases[] = {
        {0, 10.0},
        {200, 11.0},
        {std::uint64_t{1} << 20, 40.0},
        {std::uint64_t{100} << 20, 3010.0},
        {std::uint64_t{1} << 40, 86400.0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(DefaultReadSeconds(c.bytes), c.seconds) << c.bytes;
    }
}

TEST(VoxelizeLimits, ExtentsThatCannotBeDividedSayWhatIsWrong)
{
    const auto model = [](const char* a, const char* b, const char* c)
    { return [=](const ScratchDir& d) { WriteText(d / "m.stl", OneTriangleStl(a, b, c)); }; };
    const auto slanted = model("0 0 0", "100 0 0", "0 100 100");
    const auto point = model("5 5 5", "5 5 5", "5 5 5");
    const auto neverASmallerSize = [](const ScratchDir&, const ToolRun& run)
    { EXPECT_EQ(run.err.find("smaller --size"), std::string::npos) << run.err; };
    RunCases({
        {"ScaleBeyondSinglePrecision",
         slanted,
         {"-q", "m.stl", "--scale", "1e38"},
         "lie beyond single precision (3.40282e+38 mm) after --scale 1e+38: pass a smaller "
         "--scale",
         {},
         NoCheck},
        {"ScaleGivingTooManyLevels",
         slanted,
         {"-q", "m.stl", "--scale", "1e30"},
         "(1e+32 mm across after --scale 1e+30), more than the 20 supported",
         {},
         NoCheck},
        {"BoxBeyondSinglePrecision",
         model("-3e38 0 0", "3e38 0 0", "0 3e38 0"),
         {"-q", "m.stl"},
         "the model spans more than single precision holds, from (-3e+38, 0, 0) to "
         "(3e+38, 3e+38, 0) mm",
         {},
         NoCheck},
        {"SinglePoint",
         point,
         {"-q", "m.stl"},
         "the model has no extent: every finite vertex lies at (5, 5, 5)",
         {},
         neverASmallerSize},
        {"SinglePointWithASize",
         point,
         {"-q", "m.stl", "--size", "1"},
         "has no extent",
         {},
         neverASmallerSize},
        {"TooSmallForTheLevels",
         model("0 0 0", "1e-40 0 0", "0 1e-40 0"),
         {"-q", "m.stl", "--levels", "20"},
         "is too small to divide into 20 levels in single precision",
         {},
         NoCheck},
    });
}

TEST(VoxelizeLimits, MemorySizesAsUsersWriteThem)
{
    const struct
    {
        const char* text;
        std::uint64_t bytes; // 0: refused
    } cases[] = {
        {"1048576", 1048576},
        {"512M", 512ull << 20},
        {"4G", 4ull << 30},
        {"1.5GiB", 3ull << 29},
        {"2tb", 2ull << 40},
        {"64KB", 64ull << 10},
        {"0", 0},
        {"0.1", 0},
        {"-1G", 0},
        {"1X", 0},
        {"1GG", 0},
        {"G", 0},
        {"", 0},
        {"inf", 0},
        {"1e30T", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::uint64_t bytes = 0;
        EXPECT_EQ(ParseMemorySize(c.text, bytes), c.bytes != 0);
        if (c.bytes != 0)
        {
            EXPECT_EQ(bytes, c.bytes);
        }
    }
}

} // namespace

// The OpenVDB writer under limits that leave it little room: its thread pool and its trees'
// teardown used to end the process (SIGABRT) instead of the run's out-of-memory line.
TEST(VoxelizeLimits, TheOpenVdbExportNearTheLimitEndsInSuccessOrOneLine)
{
    if (!kLimitEnforced)
    {
        GTEST_SKIP() << "no memory limit under the sanitizers";
    }
    for (const char* levels : {"7", "8", "9"})
    {
        for (const char* limit : {"100M", "150M", "200M", "300M"})
        {
            SCOPED_TRACE(std::string(levels) + " levels, " + limit);
            ScratchDir dir;
            const ToolRun run = RunVoxelize({"-q", "--levels", levels, "--max-memory", limit, "-o",
                                             "out.hxb", "--vdb", "out.vdb"},
                                            dir.Path());
            ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status << " " << run.err;
            if (run.status == 1)
            {
                EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
                EXPECT_FALSE(Exists(dir / "out.vdb"));
            }
        }
    }
}
