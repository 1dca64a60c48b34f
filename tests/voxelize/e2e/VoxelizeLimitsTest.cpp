// What voxelize refuses for the model's size, each in one line with nothing
// written: a voxel pass that cannot fit in --max-memory (by the estimate up
// front, or by a real allocation failure under the data-segment limit), and
// boxes that cannot be divided into cells (beyond single precision, after a
// --scale, or with no extent at all). Also the sizes --max-memory accepts.
#include "ToolCaseTable.h"
#include "pass/MemoryGuard.h"

#include <cstdint>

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
    };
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
