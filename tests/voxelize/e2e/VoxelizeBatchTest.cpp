// Several inputs in one run: each gets its own outputs, named after its path
// relative to the inputs' common folder, so names never collide; --outdir
// gathers them; a failing input does not stop the others.
#include "ToolTestSupport.h"
#include "cli/Batch.h"

#include <algorithm>

using namespace tooltest;

namespace
{

// Runs the tool on small cube files in scratch folders, and calls its planner and key functions
// directly, to check which output names several inputs get. The tests that run the tool write
// their inputs first, then judge the run by its exit status, its messages and the files left on
// disk. The planning tests hand in paths as plain strings, with no file made for them, and compare
// the names that come back.
void WriteCubeAt(const ScratchDir& dir, const std::string& name)
{
    // Only the first slash is looked at, so a name may hold one folder at most. The result of
    // mkdir is ignored, which lets a second input in the same folder, such as m/part.STL after
    // m/part.stl, find the folder already there.
    const std::size_t slash = name.find('/');
    if (slash != std::string::npos)
    {
        ::mkdir((dir / name.substr(0, slash)).c_str(), 0755);
    }
    // Every input holds the same cube, so only the names tell the runs apart.
    const float lo[3] = {0.0f, 0.0f, 0.0f};
    WriteText(dir / name, AsciiStl(CubeTriangles(lo, 16.0f)));
}

TEST(VoxelizeBatch, EachInputGetsOutputsThatNeverCollide)
{
    // "{}" stands for the input's key. The files m/part.stl and m/part.STL share the stem part, so
    // their keys keep the extension, and "{}.ply" becomes part.stl.ply and part.STL.ply.
    const struct
    {
        const char* name;
        // The order counts: the first input must be the one that the first entry of written is
        // made from.
        std::vector<std::string> inputs;  // cubes written first
        std::vector<std::string> options; // besides the inputs
        std::vector<std::string> written; // every file the run must make
    } cases[] = {
        {"SameNameInTwoFolders",
         {"a/scene.stl", "b/scene.stl"},
         {},
         {"a/scene.hxb", "b/scene.hxb"}},
        {"SameStemInOneFolder", {"x.stl", "x.obj.stl"}, {}, {"x.hxb", "x.obj.hxb"}},
        {"SameStemOtherExtension",
         {"m/part.stl", "m/part.STL"},
         {"--ply", "{}.ply"},
         {"part.stl.hxb", "part.STL.hxb", "part.stl.ply", "part.STL.ply"}},
        {"OutdirMirrorsTheFolders",
         {"a/scene.stl", "b/scene.stl"},
         {"--outdir", "out/run", "--dump", "{}.txt"},
         {"out/run/a/scene.hxb", "out/run/b/scene.hxb", "out/run/a/scene.txt",
          "out/run/b/scene.txt"}},
        {"OneInputIntoOutdir", {"a/cube.stl"}, {"--outdir", "out"}, {"out/cube.hxb"}},
        {"OneInputWithKeyInItsNames",
         {"cube.stl"},
         {"-o", "c-{}.hxb", "--png", "{}.png"},
         {"c-cube.hxb", "cube.png"}},
        {"KeyAsFolderUnderOutdir",
         {"a/x.stl", "b/x.stl"},
         {"--outdir", "out", "-o", "{}/v.hxb"},
         {"out/a/x/v.hxb", "out/b/x/v.hxb"}},
        {"DotsForAStemStayInOutdir",
         {"...stl"},
         {"--outdir", "out", "-o", "{}/v.hxb", "--png", "{}/{}/p.png"},
         {"out/__/v.hxb", "out/__/__/p.png"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        for (const std::string& input : c.inputs)
        {
            WriteCubeAt(dir, input);
        }
        std::vector<std::string> args = c.inputs;
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("-q");
        const ToolRun run = RunVoxelize(args, dir.Path());
        ASSERT_EQ(run.status, 0) << run.err;
        // Only presence is checked, so a file the case does not list would not fail it.
        for (const std::string& name : c.written)
        {
            EXPECT_TRUE(Exists(dir / name)) << name;
        }
        // Presence alone would not show two inputs with their outputs swapped, so the model name
        // stored in the first container is read back.
        const ToolRun info = RunVoxelize({"info", c.written[0]}, dir.Path());
        EXPECT_NE(info.out.find("voxelize: " + c.inputs[0] + "\n"), std::string::npos)
            << "the first container holds the first input: " << info.out;
    }
}

// Names that would meet across runs are refused before anything is written.
TEST(VoxelizeBatch, RefusesOutputsThatWouldMeetAcrossInputs)
{
    // With the key m, "{}x.stl" becomes mx.stl, the second input. In the second case "{}x.ply" for
    // m and "{}.ply" for mx both become mx.ply.
    const struct
    {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"OutputIsAnotherInput", {"m.stl", "mx.stl", "--ply", "{}x.stl"}, "overwrite the input"},
        {"TwoInputsWriteOneFile",
         {"m.stl", "mx.stl", "--ply", "{}.ply", "--vox", "{}x.ply"},
         "would both write"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteCubeAt(dir, "m.stl");
        WriteCubeAt(dir, "mx.stl");
        // Listed after the inputs are written, so an equal list afterwards means the refused run
        // left no file behind.
        const std::vector<std::string> before = dir.List();
        const ToolRun run = RunVoxelize(c.args, dir.Path());
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(dir.List(), before);
    }
}

TEST(VoxelizeBatch, FailingInputDoesNotStopTheOthers)
{
    ScratchDir dir;
    WriteCubeAt(dir, "good.stl");
    // One vertex and no face: there is nothing to voxelize. It is named first, so the good input
    // still has to be handled after it.
    WriteText(dir / "bad.obj", "v 0 0 0\n");
    const ToolRun run = RunVoxelize({"bad.obj", "good.stl", "-q"}, dir.Path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("bad.obj"), std::string::npos) << "the line names the input";
    EXPECT_TRUE(Exists(dir / "good.hxb"));
    EXPECT_FALSE(Exists(dir / "bad.hxb"));
}

TEST(VoxelizeBatch, KeysAreRelativeToTheCommonFolder)
{
    EXPECT_EQ(InputKeys({"/m/a/x.stl", "/m/b/c/y.obj"}),
              std::vector<std::string>({"a/x", "b/c/y"}));
    // Only the two inputs that share the stem x keep their extensions; y has no rival and drops
    // its own.
    EXPECT_EQ(InputKeys({"/m/x.stl", "/m/x.obj", "/m/y.stl"}),
              std::vector<std::string>({"x.stl", "x.obj", "y"}));
    // Dot folders are resolved before the common folder is found: /m/a/../x.stl counts as
    // /m/x.stl.
    EXPECT_EQ(InputKeys({"/m/a/../x.stl", "/m/./y.stl"}), std::vector<std::string>({"x", "y"}));
    EXPECT_EQ(InputKeys({"dir/only.stl"}), std::vector<std::string>({"only"}));
}

// A model's name, whatever it holds, is mapped to one that stays in the folder
// "{}" stands in.
TEST(VoxelizeBatch, ModelNamesNeverLeaveTheOutputFolder)
{
    // The stem of "...stl" is "..", which as a folder would climb out of /o, so each dot becomes
    // an underscore. The key "." must change too, because ".{}" or "{}{}" would otherwise join it
    // into "..".
    const struct
    {
        const char* name;
        std::vector<std::string> inputs;
        const char* output;
        std::vector<std::string> planned; // each run's container
    } cases[] = {
        {"TwoDotsForAStem", {"/m/...stl"}, "{}/v.hxb", {"/o/__/v.hxb"}},
        {"OneDotForAStem", {"/m/..stl"}, "{}/v.hxb", {"/o/_/v.hxb"}},
        {"DotBeforeTheKey", {"/m/..stl"}, ".{}", {"/o/._"}},
        {"KeyTwice", {"/m/..stl"}, "{}{}", {"/o/__"}},
        {"TheRootFolder", {"/"}, "{}.hxb", {"/o/model.hxb"}},
        {"ControlCharacters", {"/m/a\x1b[2J\nb.stl"}, "{}.hxb", {"/o/a_[2J_b.hxb"}},
        {"DotsForAFolder",
         {"/m/.../x.stl", "/m/y.stl"},
         "{}/v.hxb",
         {"/o/___/x/v.hxb", "/o/y/v.hxb"}},
        {"DashForAName", {"/m/-", "/m/y.stl"}, "{}", {"/o/_", "/o/y"}},
        {"RootAmongOthers", {"/", "/m/y.stl"}, "{}.hxb", {"/o/model.hxb", "/o/m/y.hxb"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ToolOptions options;
        options.inputs = c.inputs;
        options.outdir = "/o";
        options.output = c.output;
        std::vector<PlannedRun> runs;
        std::string error;
        ASSERT_TRUE(PlanRuns(options, runs, error)) << error;
        std::vector<std::string> planned;
        for (const PlannedRun& run : runs)
        {
            planned.push_back(run.options.output);
        }
        // Comparing whole lists also checks the number of runs and that they keep the order of the
        // inputs.
        EXPECT_EQ(planned, c.planned);
    }
}

// The model's name stored in a container reaches the text summary of "info"
// with its control bytes escaped: it can neither drive the terminal nor forge
// a line.
TEST(VoxelizeBatch, InfoEscapesTheStoredModelName)
{
    ScratchDir dir;
    // The text after the line break looks like a summary line of its own, naming b.stl.
    const std::string name = "a\x1b[2J\nvoxelize: b.stl";
    WriteCubeAt(dir, name);
    ASSERT_EQ(RunVoxelize({name, "-q", "-o", "c.hxb"}, dir.Path()).status, 0);
    const ToolRun info = RunVoxelize({"info", "c.hxb"}, dir.Path());
    EXPECT_EQ(info.status, 0) << info.err;
    // The backslashes are literal here: the line break must come out as the four characters \x0a,
    // which keeps the whole name on one line.
    EXPECT_NE(info.out.find("voxelize: a\\x1b[2J\\x0avoxelize: b.stl\n"), std::string::npos)
        << info.out;
    EXPECT_EQ(info.out.find('\x1b'), std::string::npos);
}

} // namespace
