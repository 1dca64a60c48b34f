// What users count on from the command line: --help winning over every other
// problem, the bare command saying it runs the sample, the default size
// falling back to a fixed level count for models too small for it, and "info"
// exporting a container as its run did.
#include "ToolTestSupport.h"
#include "export/UpAxis.h"

#include <algorithm>
#include <set>
#include <sstream>

using namespace tooltest;

namespace
{

// Puts the cube's lower corner at the origin, so it spans 0 to side on each axis. The caller's
// side is therefore the whole extent of the model, which the level counts in the sizing tests rest
// on.
void WriteCube(const ScratchDir& dir, const char* name, float side)
{
    const float lo[3] = {0.0f, 0.0f, 0.0f};
    WriteText(dir / name, AsciiStl(CubeTriangles(lo, side)));
}

TEST(VoxelizeCommandLine, HelpWinsOverEveryOtherProblem)
{
    // Each line pairs help with a different trouble: an unknown option, a bad value, a missing
    // file, a command without its files, and an option lacking its value. Help comes last in all
    // but the final line, so the tool must look for it before it reports what it met earlier.
    const std::vector<std::vector<std::string>> lines = {
        {"--colour", "--help"}, {"--size", "0", "-h"}, {"missing.stl", "--help"},
        {"info", "--help"},     {"merge", "--help"},   {"--help", "--size"},
    };
    for (const std::vector<std::string>& args : lines)
    {
        SCOPED_TRACE(args[0] + " " + args[1]);
        // A new folder for each case lets the empty listing below prove that this very run wrote
        // nothing.
        ScratchDir dir;
        const ToolRun run = RunVoxelize(args, dir.Path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // rfind with position 0 can match only at the start, so a result of 0 means the text
        // begins with the page's first heading.
        EXPECT_EQ(run.out.rfind("NAME\n", 0), 0u);
        EXPECT_TRUE(dir.List().empty());
    }
}

TEST(VoxelizeCommandLine, VersionWinsOverEveryProblemButHelp)
{
    // The first four cases expect the version line in spite of a wrong argument. The last sets the
    // limit: with both requests present the help page appears, although --version came first.
    const struct
    {
        std::vector<std::string> args;
        const char* startsWith;
    } cases[] = {
        {{"--version", "--frob"}, "voxelize "}, {{"--size", "0", "--version"}, "voxelize "},
        {{"merge", "--version"}, "voxelize "},  {{"missing.stl", "--version"}, "voxelize "},
        {{"--version", "--help"}, "NAME\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        ScratchDir dir;
        const ToolRun run = RunVoxelize(c.args, dir.Path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // The failure message is cut to 40 characters, since the output may be the whole manual
        // page.
        EXPECT_EQ(run.out.rfind(c.startsWith, 0), 0u) << run.out.substr(0, 40);
        EXPECT_TRUE(dir.List().empty());
    }
}

TEST(VoxelizeCommandLine, HelpNamesEveryFormatFamilyTheManualDoes)
{
    // The temporary folder lives until the end of this statement, which is long enough for the
    // run; only the captured text is used afterwards.
    const ToolRun help = RunVoxelize({"--help"}, ScratchDir().Path());
    for (const char* format : {"STL", "OBJ", "glTF", "COLLADA", "FBX", "STEP", "IGES"})
    {
        EXPECT_NE(help.out.find(format), std::string::npos) << format;
    }
}

TEST(VoxelizeCommandLine, BareCommandSaysItRunsTheSample)
{
    // Both runs share this folder. The second names its own container, so it does not touch the
    // first run's sample.hxb.
    ScratchDir dir;
    const ToolRun bare = RunVoxelize({}, dir.Path());
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_NE(bare.err.find("voxelising the built-in sample"), std::string::npos) << bare.err;
    EXPECT_TRUE(Exists(dir / "sample.hxb"));
    // No model is named here either, so the sample is used again. Having any option at all is what
    // turns the announcement off, which is why standard error must now be empty.
    const ToolRun asked = RunVoxelize({"-o", "again.hxb"}, dir.Path());
    EXPECT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(asked.err, "") << "a run with options asked for the sample knowingly";
}

TEST(VoxelizeSizing, DefaultSizeFallsBackToEightLevelsForSmallModels)
{
    // The rows cover both sides of the fallback and what overrides it. With --size 10 the 16 mm
    // cube needs one halving, as two cells of 10 mm cover 20 mm, so one level is kept although it
    // is far fewer than 8. The quiet row still gets 8 levels: -q hides the note but does not
    // change the choice.
    const struct
    {
        const char* name;
        float side;                    // of the cube, in model millimetres
        std::vector<std::string> args; // besides the model
        unsigned int levels;           // the tree must get
        bool note;                     // the fallback is announced
    } cases[] = {
        {"LargeModelKeepsTheDefault", 1000.0f, {}, 7, false},
        {"SmallModelFallsBack", 16.0f, {}, 8, true},
        {"TinyModelFallsBack", 0.001f, {}, 8, true},
        {"QuietRunSaysNothing", 16.0f, {"-q"}, 8, false},
        {"GivenSizeIsKept", 16.0f, {"--size", "10"}, 1, false},
        {"GivenLevelsAreKept", 16.0f, {"--levels", "2"}, 2, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteCube(dir, "cube.stl", c.side);
        std::vector<std::string> args = {"cube.stl", "--dump", "out.txt"};
        // The case's options go after the common ones, so every run writes the dump from which the
        // level count is read.
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = RunVoxelize(args, dir.Path());
        ASSERT_EQ(run.status, 0) << run.err;
        // The newline before and the space after the number make the match exact: looking for 1
        // level cannot succeed on a line that starts with "tree 10".
        EXPECT_NE(ReadText(dir / "out.txt").find("\ntree " + std::to_string(c.levels) + " "),
                  std::string::npos);
        // Comparing the search result with the flag checks both directions, so a note that appears
        // when it should not fails as well as a missing one.
        EXPECT_EQ(run.err.find("using --levels 8") != std::string::npos, c.note) << run.err;
        if (c.note)
        {
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line";
        }
    }
}

TEST(VoxelizeSizing, GivenSizeTooLargeStaysAnError)
{
    ScratchDir dir;
    WriteCube(dir, "cube.stl", 16.0f);
    // A 100 mm cell is larger than the whole 16 mm cube. The fallback to 8 levels serves the
    // default size alone, so a size the user gave ends the run instead of being replaced.
    const ToolRun run = RunVoxelize({"cube.stl", "--size", "100"}, dir.Path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("fits in one cell"), std::string::npos) << run.err;
}

// --level picks the depth every cell export holds; the container and the dump
// keep the whole tree.
TEST(VoxelizeExports, LevelChoosesTheCellsOfEveryExport)
{
    ScratchDir dir;
    WriteCube(dir, "cube.stl", 16.0f);
    // Cells of 2 mm in a 16 mm cube give 8 along an edge, thus 3 levels. This run supplies the
    // expected counts, so the test holds no cell numbers of its own.
    const ToolRun whole = RunVoxelize({"cube.stl", "--size", "2", "--json"}, dir.Path());
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::size_t at = whole.out.find("\"cells_per_level\":[");
    ASSERT_NE(at, std::string::npos) << whole.out;
    // 19 is the length of the key searched for above, including its quotes, colon and bracket, so
    // reading starts at the first count. Change the two together.
    std::istringstream counts(whole.out.substr(at + 19));
    unsigned int perLevel[3] = {0, 0, 0};
    char comma = 0;
    // Reading a char between the numbers consumes the commas, which would otherwise stop the next
    // number from being read.
    counts >> perLevel[0] >> comma >> perLevel[1] >> comma >> perLevel[2];
    // Levels count from 1 on the command line but from 0 in perLevel, hence the level - 1 below.
    // Each run overwrites c.ply, so it has to be read before the next one starts.
    for (int level = 1; level <= 3; ++level)
    {
        SCOPED_TRACE(level);
        const ToolRun run = RunVoxelize(
            {"cube.stl", "--size", "2", "--level", std::to_string(level), "--ply", "c.ply", "-q"},
            dir.Path());
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string ply = ReadText(dir / "c.ply");
        // The PLY holds one vertex for each cell of the chosen level. The newline ends the number,
        // so a count of 5 would not match 56.
        EXPECT_NE(ply.find("element vertex " + std::to_string(perLevel[level - 1]) + "\n"),
                  std::string::npos)
            << ply.substr(0, 200);
    }
}

// The voxel bar moves within one large mesh, batch by batch, not only once
// the mesh is done; the exports have a bar of their own.
// "info" takes the up axis from the input the container records, not from the
// container's own name: a y-up model's pictures, page and mesh are the run's.
TEST(VoxelizeInfo, ExportsAsTheRunDidForAYUpModel)
{
    ScratchDir dir;
    // The tetrahedron measures 16, 4 and 8 along x, y and z. With three different extents,
    // swapping the up axis changes the exports; a cube could hide the mistake.
    WriteText(dir / "wedge.obj",
              "v 0 0 0\nv 16 0 0\nv 0 4 0\nv 0 0 8\nf 1 2 3\nf 1 3 4\nf 1 4 2\nf 2 3 4\n");
    const char* kinds[] = {"png", "html", "glb"};
    // Turns a stem into option and file pairs, so "run" gives --png run.png, --html run.html and
    // --glb run.glb. Both commands thus ask for the same exports under different names.
    const auto exports = [&](const std::string& stem)
    {
        std::vector<std::string> args;
        for (const char* kind : kinds)
        {
            args.insert(args.end(), {std::string("--") + kind, stem + "." + kind});
        }
        return args;
    };
    std::vector<std::string> run = {"-q", "wedge.obj", "-o", "s.hxb"};
    std::vector<std::string> info = {"info", "-q", "s.hxb"};
    for (const std::string& arg : exports("run"))
    {
        run.push_back(arg);
    }
    for (const std::string& arg : exports("info"))
    {
        info.push_back(arg);
    }
    // The order matters: this run writes s.hxb, which the info command then reads. ASSERT stops
    // the test here, as the comparison means nothing without both sets of files.
    ASSERT_EQ(RunVoxelize(run, dir.Path()).status, 0);
    ASSERT_EQ(RunVoxelize(info, dir.Path()).status, 0);
    for (const char* kind : kinds)
    {
        SCOPED_TRACE(kind);
        // The files must match byte for byte, so an export may not hold its own file name or the
        // time it was written.
        EXPECT_EQ(ReadBytes(dir / (std::string("run.") + kind)),
                  ReadBytes(dir / (std::string("info.") + kind)));
    }
}

TEST(VoxelizeUpAxis, YUpFormatsAndTheFilesThatSayNothing)
{
    // The open flag is separate from the axis: STL and PLY are both taken as z-up, but for PLY
    // that is an assumption the user may need to hear about. "a.OBJ" checks that the case of the
    // extension does not matter.
    const struct
    {
        const char* path;
        UpAxis up;
        bool open;
    } cases[] = {
        {"a.glb", UpAxis::kY, false},   {"a.OBJ", UpAxis::kY, false}, {"a.ms3d", UpAxis::kY, false},
        {"a.x", UpAxis::kY, false},     {"a.x3d", UpAxis::kY, false}, {"a.stl", UpAxis::kZ, false},
        {"scan.ply", UpAxis::kZ, true}, {"m.off", UpAxis::kZ, true},  {"a.step", UpAxis::kZ, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(FormatUpAxis(c.path), c.up) << c.path;
        EXPECT_EQ(FormatLeavesUpOpen(c.path), c.open) << c.path;
    }
}

TEST(VoxelizeUpAxis, ARunDrawingAPlyFileSaysItTookZ)
{
    ScratchDir dir;
    WriteText(dir / "scan.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                                "property float y\nproperty float z\nelement face 1\n"
                                "property list uchar int vertex_indices\nend_header\n"
                                "0 0 0\n16 0 0\n0 16 0\n3 0 1 2\n");
    // The note belongs to runs whose output depends on the guess. A picture does; the GLB run was
    // told the axis with --up, and the PLY export of the cells gives no note.
    const struct
    {
        std::vector<std::string> args;
        bool note;
    } cases[] = {
        {{"--png", "a.png"}, true},
        {{"--glb", "a.glb", "--up", "z"}, false},
        {{"--ply", "a.ply"}, false},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> args = {"scan.ply", "--size", "2", "-o", "s.hxb"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = RunVoxelize(args, dir.Path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("does not say which axis is up: drawn z-up, --up y") !=
                      std::string::npos,
                  c.note)
            << c.args[0] << ": " << run.err;
    }
}

// The percentages a bar of `label` showed on the terminal.
std::set<std::string> ShownPercentages(const std::string& err, const std::string& label)
{
    // A bar redraws itself after a carriage return, so each return followed by the label is one
    // drawing. The set keeps distinct values, and its size therefore tells how often the bar
    // moved, not how often it was drawn.
    std::set<std::string> shown;
    for (std::size_t at = err.find("\r" + label); at != std::string::npos;
         at = err.find("\r" + label, at + 1))
    {
        const std::size_t percent = err.find('%', at);
        if (percent != std::string::npos && percent >= 3)
        {
            // Takes the three characters before the sign with their padding, such as " 41" or
            // "100". The check above keeps the subtraction from wrapping below zero.
            shown.insert(err.substr(percent - 3, 3));
        }
    }
    return shown;
}

TEST(VoxelizeProgress, MovesWithinOneLargeMesh)
{
    ScratchDir dir;
    std::vector<WorldTriangle> row;
    const float n[3] = {0.0f, -0.6f, 0.8f};
    // 20000 triangles make two full batches of 8192 and a rest of 3616, so the bar can stop at 0,
    // about 41, about 82 and 100 percent. A row shorter than two batches would not reach the four
    // values required below.
    for (int k = 0; k < 20000; ++k)
    {
        const float a[3] = {float(k), 0.0f, 0.0f}, b[3] = {float(k + 1), 0.0f, 0.0f},
                    c[3] = {float(k), 4.0f, 3.0f};
        row.push_back(Tri(a, b, c, n));
    }
    WriteText(dir / "row.stl", AsciiStl(row));
    const ToolRun run =
        RunVoxelizeOnTerminal({"row.stl", "--levels", "4", "--ply", "row.ply"}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::set<std::string> shown = ShownPercentages(run.err, "voxels");
    EXPECT_GE(shown.size(), 4u) << "0%, two batches of 8192 and the end: " << run.err;
    EXPECT_NE(run.err.find("\rexports"), std::string::npos) << run.err;
}

TEST(VoxelizeProgress, ThePictureMovesTheExportBarAndInfoTimesItsExports)
{
    ScratchDir dir;
    // No model is given, so the sample is voxelised. A terminal is needed because the bar's
    // drawings are what the test counts.
    const ToolRun run = RunVoxelizeOnTerminal(
        {"--levels", "8", "-o", "s.hxb", "--png", "s.png", "--png-size", "64"}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_GE(ShownPercentages(run.err, "exports").size(), 4u)
        << "the bar should move while the cells are drawn: " << run.err;
    // Reads the container the first run left, so that run must have succeeded. The timing line is
    // looked for on standard output.
    const ToolRun info = RunVoxelize({"info", "s.hxb", "--png", "t.png"}, dir.Path());
    ASSERT_EQ(info.status, 0) << info.err;
    const std::size_t time = info.out.find("  time ");
    ASSERT_NE(time, std::string::npos) << info.out;
    // Cuts out the timing line alone, so that "read " and "write " found elsewhere in the report
    // cannot satisfy the checks.
    const std::string line = info.out.substr(time, info.out.find('\n', time) - time);
    EXPECT_NE(line.find("read "), std::string::npos) << line;
    EXPECT_NE(line.find("write "), std::string::npos) << line;
}

} // namespace
