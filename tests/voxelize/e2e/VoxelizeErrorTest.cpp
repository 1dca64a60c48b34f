// How voxelize fails: every bad option value (exit status 2), bad input file
// or unwritable output (exit status 1) ends the run with exactly one line on
// standard error, nothing on standard output, and no output file (or temporary
// file) left in the folder. The option parser's accepted forms are checked in-process.
#include "ToolTestSupport.h"
#include "cli/ToolOptions.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace tooltest;

namespace
{

// The 16 mm side is what the sizes in the error table are chosen against: 4 mm cells give 2
// levels, and a 100 mm cell holds the whole cube.
void WriteCube(const ScratchDir& dir)
{
    const float lo[3] = {0.0f, 0.0f, 0.0f};
    WriteText(dir / "cube.stl", AsciiStl(CubeTriangles(lo, 16.0f)));
}

// A container the sample run wrote, for the damaged-container cases.
void WriteGoodContainer(const ScratchDir& dir)
{
    // Uses the built-in sample, so the container cases need no model file. ASSERT_EQ can stand
    // here because the function returns void.
    const ToolRun run = RunVoxelize({"-q", "--octree", "box", "-o", "good.hxb"}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
}

// Leaves both good.hxb and damaged.hxb in the folder. The listing the error test compares is taken
// after the setup, so these two files are expected to remain.
void WriteTruncatedContainer(const ScratchDir& dir, std::size_t keep)
{
    WriteGoodContainer(dir);
    std::string bytes = ReadText(dir / "good.hxb");
    // At least the last byte is dropped, however large keep is. A keep of 0 gives an empty file,
    // 10 cuts inside the header, and the largest size_t is brought down to the size minus 1, a
    // container lacking one byte.
    bytes.resize(std::min(keep, bytes.size() - 1));
    WriteText(dir / "damaged.hxb", bytes);
}

// One row of the table below. The setup fills an empty folder, then the tool runs there with args.
// Rows leave status out when the failure comes from files or the model rather than from the
// command line.
struct ErrorCase
{
    const char* name;
    std::function<void(const ScratchDir&)> setup;
    std::vector<std::string> args;
    const char* message; // a part of the one line on standard error
    int status = 1;      // 2: the command line itself is wrong
};

// For rows that need no files. An empty std::function would throw when called, so the rows name
// this instead of leaving the setup blank.
void NoSetup(const ScratchDir&) {}

// Writes the lowest byte first whatever the byte order of the machine, as binary glTF requires;
// Word(2) is the bytes 2, 0, 0, 0. The braces build the string from four chars, so zero bytes are
// kept and the length is always 4.
std::string Word(std::uint32_t v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// A binary glTF of the JSON and, when not empty, a binary chunk of `bin`.
std::string Glb(std::string json, std::string bin, std::uint32_t binLength)
{
    // Chunks must end on a multiple of 4 bytes, and JSON is padded with spaces. A length of 70
    // gets 2 of them; the outer remainder turns the 4 that a length of 72 would get into 0.
    json.append((4 - json.size() % 4) % 4, ' ');
    // Each chunk is its length, its type and its data. The binary length comes from the caller and
    // is not checked against bin, so that a row can claim more bytes than it holds.
    std::string body = Word(static_cast<std::uint32_t>(json.size())) + Word(0x4E4F534Au) + json +
                       Word(binLength) + Word(0x004E4942u) + bin;
    // The 12 bytes are the file header itself. The total is counted from the bytes really present,
    // so it stays true even when binLength is not.
    return Word(0x46546C67u) + Word(2) + Word(static_cast<std::uint32_t>(12 + body.size())) + body;
}

// A binary glTF whose only buffer claims 2 GiB and whose chunk header asks
// for as much, with nothing behind it.
void WriteGreedyGlb(const ScratchDir& dir)
{
    // The buffer's 2147483648 bytes and the chunk's 0x80000000 are the same number. The two claims
    // agree with each other, and the shortage shows only against the real file size.
    WriteText(dir / "greedy.glb",
              Glb(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":2147483648}]})", "",
                  0x80000000u));
}

// One triangle whose POSITION accessor declares the unit square of z = 0 as its bounds
// but holds a corner at x = 1e12, as heap bytes read past a buffer would give.
void WriteGlbOutsideItsBounds(const ScratchDir& dir)
{
    // Three corners of three floats are 36 bytes, the number repeated in the buffer, the view and
    // the chunk length; change them together. The floats are copied as they lie in memory, which
    // fits glTF on a little-endian machine.
    const float corners[9] = {0.0f, 0.0f, 0.0f, 1e12f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    const std::string bin(reinterpret_cast<const char*>(corners), sizeof corners);
    // The layout is valid throughout, so the corner is the one thing wrong: its x of 1e12 stands
    // against a declared maximum of 1. The file has to get as far as the bounds check for its
    // message to appear.
    WriteText(dir / "wild.glb",
              Glb(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":36}],)"
                  R"("bufferViews":[{"buffer":0,"byteLength":36}],)"
                  R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
                  R"("min":[0,0,0],"max":[1,1,0]}],)"
                  R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
                  R"("nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}],"scene":0})",
                  bin, 36));
}

// The screw OpenCASCADE ships, its first point's x replaced by `x`.
std::function<void(const ScratchDir&)> ScrewWithFirstPointAt(const char* x)
{
    // The lambda keeps the pointer, not a copy of the text, and runs long after this function has
    // returned. Pass string literals, as the table does, or other text that outlives the table.
    return [x](const ScratchDir& dir)
    {
        std::string text = ReadText("/usr/share/opencascade/data/step/screw.step");
        const std::string old = "(-27.8196811084,";
        text.replace(text.find(old), old.size(), std::string("(") + x + ",");
        WriteText(dir / "far.step", text);
    };
}

// Rows read name, setup, arguments, expected text and, for a wrong command line, status 2. Some
// limits come from the 16 mm cube: --size 0.00001 asks for 1.6 million cells along an edge, more
// than the 1048576 that 20 levels give, and --size 4 gives 4 cells, thus 2 levels, so level 5 does
// not exist. Many rows name an output, which gives a failed run something to leave behind.
const ErrorCase kErrorCases[] = {
    // Input files.
    {"MissingModel", NoSetup, {"nope.stl", "-o", "out.hxb"}, "cannot read nope.stl"},
    {"FolderAsModel",
     [](const ScratchDir& d) { ::mkdir((d / "folder.stl").c_str(), 0755); },
     {"folder.stl", "-o", "out.hxb"},
     "not a regular file"},
    {"UnsupportedFormat",
     [](const ScratchDir& d) { WriteText(d / "junk.qqq", std::string(64, '\x7f')); },
     {"junk.qqq", "-o", "out.hxb"},
     "cannot load junk.qqq"},
    {"ModelWithoutFaces",
     [](const ScratchDir& d) { WriteText(d / "points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n"); },
     {"points.obj", "-o", "out.hxb"},
     "points.obj"},
    // Hostile model files: the isolated reader answers for the parser.
    {"PlyHeaderCutInAProperty",
     [](const ScratchDir& d)
     { WriteText(d / "cut.ply", "ply\nformat ascii 1.0\nelement vertex 3\nprop"); },
     {"cut.ply", "-o", "out.hxb", "--read-timeout", "1"},
     "cannot read cut.ply: the model reader took longer than 1 s"},
    {"GlbAskingFor2GiB", WriteGreedyGlb, {"greedy.glb", "-o", "out.hxb"}, "greedy.glb"},
    {"GlbVertexOutsideItsDeclaredBounds",
     WriteGlbOutsideItsBounds,
     {"wild.glb", "-o", "out.hxb"},
     "cannot load wild.glb: a vertex lies outside the bounds the file declares for its positions"},
    {"PlyClaimingFourBillionVertices",
     [](const ScratchDir& d)
     {
         // The header claims 2^32 - 1 vertices and one face, but the file ends right after it. The
         // row expects an ordinary error naming the file, not a run that dies while making room
         // for them.
         WriteText(d / "many.ply",
                   "ply\nformat binary_little_endian 1.0\nelement vertex 4294967295\n"
                   "property float x\nproperty float y\nproperty float z\nelement face 1\n"
                   "property list uchar int vertex_indices\nend_header\n");
     },
     {"many.ply", "-o", "out.hxb"},
     "many.ply"},
    // CAD files that read as nothing.
    {"EmptyStep",
     [](const ScratchDir& d) { WriteText(d / "empty.step", ""); },
     {"empty.step", "-o", "out.hxb"},
     "cannot load empty.step: not a readable STEP file"},
    {"MeshNamedStp",
     [](const ScratchDir& d) { WriteText(d / "mesh.stp", "solid x\nendsolid x\n"); },
     {"mesh.stp", "-o", "out.hxb"},
     "cannot load mesh.stp: not a readable STEP file"},
    {"StepCutAfterItsHeader",
     [](const ScratchDir& d)
     {
         // The header section is complete and the cut falls inside a point's coordinates. The file
         // therefore starts as a proper STEP file, unlike the two rows above, and fails in its
         // data.
         WriteText(d / "cut.step", "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('x'),'2;1');\n"
                                   "ENDSEC;\nDATA;\n#1=CARTESIAN_POINT('',(0.,0.,");
     },
     {"cut.step", "-o", "out.hxb"},
     "cut.step"},
    // A point at infinity sent shape healing into an endless loop; one beyond single
    // precision lost its faces' triangles silently.
    {"StepPointAtInfinity",
     ScrewWithFirstPointAt("1.E400"),
     {"far.step", "-o", "out.hxb"},
     "cannot load far.step: the number 1.E400 on line 31 lies beyond single precision"},
    {"StepPointBeyondSinglePrecision",
     ScrewWithFirstPointAt("-1.E300"),
     {"far.step", "-o", "out.hxb"},
     "the number -1.E300 on line 31"},
    {"StepPointAsAHugeInteger",
     ScrewWithFirstPointAt(
         "1000000000000000000000000000000000000000000000000000000000000000000000000000"),
     {"far.step", "-o", "out.hxb"},
     "on line 31 lies beyond single precision"},
    {"EmptyIgs",
     [](const ScratchDir& d) { WriteText(d / "empty.igs", ""); },
     {"empty.igs", "-o", "out.hxb"},
     "cannot load empty.igs"},
    {"TextNamedIges",
     [](const ScratchDir& d) { WriteText(d / "note.IGES", "hello\n"); },
     {"note.IGES", "-o", "out.hxb"},
     "cannot load note.IGES"},
    {"DeflectionZero", NoSetup, {"--deflection", "0"}, "--deflection must be a positive", 2},
    {"AngleAboveNinety", NoSetup, {"--angle", "120"}, "--angle must be a number of degrees", 2},
    {"ReadTimeoutZero", NoSetup, {"--read-timeout", "0"}, "--read-timeout must be a positive", 2},
    {"ModelFitsInOneCell",
     WriteCube,
     {"cube.stl", "--size", "100", "-o", "out.hxb"},
     "fits in one cell"},
    {"SizeGivesTooManyLevels",
     WriteCube,
     {"cube.stl", "--size", "0.00001", "-o", "out.hxb"},
     "more than the 20 supported"},
    // Option values.
    {"SizeZero", NoSetup, {"--size", "0"}, "--size must be a positive number", 2},
    {"SizeNegative", NoSetup, {"--size", "-2"}, "--size must be a positive number", 2},
    {"SizeNotANumber", NoSetup, {"--size", "2mm"}, "--size must be a positive number", 2},
    {"SizeInfinite", NoSetup, {"--size=inf"}, "--size must be a positive number", 2},
    {"SizeWithoutValue", NoSetup, {"--size"}, "needs a value", 2},
    {"ScaleZero", NoSetup, {"--scale", "0"}, "--scale must be a positive number", 2},
    {"MaxMemoryNotASize", NoSetup, {"--max-memory", "lots"}, "--max-memory must be a size", 2},
    {"LevelsZero", NoSetup, {"--levels", "0"}, "--levels must be a whole number", 2},
    {"LevelsTooMany", NoSetup, {"--levels", "21"}, "--levels must be a whole number", 2},
    {"LevelsFraction", NoSetup, {"--levels", "2.5"}, "--levels must be a whole number", 2},
    {"OctreeUnknown", NoSetup, {"--octree", "quad"}, "--octree must be 'tree' or 'box'", 2},
    {"PngSizeTooSmall", NoSetup, {"--png-size", "4", "--png", "out.png"}, "--png-size", 2},
    {"UnknownOption", NoSetup, {"--colour"}, "unknown option '--colour'", 2},
    {"UpUnknown", NoSetup, {"--up", "x"}, "--up must be 'y' or 'z'", 2},
    {"ViewUnknown", NoSetup, {"--view", "sideways"}, "--view must be one of iso", 2},
    {"LevelZero", NoSetup, {"--level", "0"}, "--level must be a whole number", 2},
    {"PngColourUnknown", NoSetup, {"--png-colour", "part"}, "must be 'file' or 'normal'", 2},
    {"PngColourFileWithoutAttributes",
     NoSetup,
     {"--png", "out.png", "--png-colour", "file"},
     "--png-colour file needs --attributes",
     2},
    {"PngColourFileOnAContainerWithoutAttributes",
     WriteGoodContainer,
     {"info", "good.hxb", "--png", "out.png", "--png-colour", "file"},
     "the cells have no colours of their own"},
    {"PngColourWithMerge",
     NoSetup,
     {"merge", "a.hxb", "-o", "all.hxb", "--png-colour", "normal"},
     "--png-colour has no meaning with 'merge'",
     2},
    {"LevelBelowTheTree",
     WriteCube,
     {"cube.stl", "--size", "4", "--level", "5", "--ply", "out.ply"},
     "level 5 is not one of the tree's 2 levels"},
    {"FlagWithValue", NoSetup, {"--quiet=1"}, "--quiet takes no value", 2},
    {"SizeAndLevels", NoSetup, {"--size", "2", "--levels", "3"}, "give only one", 2},
    {"FillOfOnePartition",
     NoSetup,
     {"--partition", "1/3", "--fill"},
     "fill the merged parts with \"voxelize merge --fill\"",
     2},
    {"OptionTwice", NoSetup, {"--size", "2", "--size", "3"}, "given twice", 2},
    {"InputTwice", WriteCube, {"cube.stl", "./cube.stl"}, "cube.stl is given twice", 2},
    {"OneOutputForSeveralInputs",
     WriteCube,
     {"cube.stl", "other.stl", "--ply", "cells.ply"},
     "put {} in the name",
     2},
    {"InfoOnTwoContainers", NoSetup, {"info", "a.hxb", "b.hxb"}, "one container at a time", 2},
    {"CompleteWithoutMerge",
     NoSetup,
     {"--complete"},
     "--complete has a meaning only with 'merge'",
     2},
    {"MergeWithSize",
     NoSetup,
     {"merge", "a.hxb", "-o", "all.hxb", "--size", "2"},
     "--size has no meaning with 'merge'",
     2},
    // Outputs.
    {"OutputInMissingFolder", NoSetup, {"-o", "missing/out.hxb"}, "cannot write missing/out.hxb"},
    {"OutputOverwritesInput",
     WriteCube,
     {"cube.stl", "--size", "4", "-o", "cube.stl"},
     "would overwrite the input",
     2},
    {"PointsOnly",
     [](const ScratchDir& d)
     {
         // The three vertices are well formed and there is no face element. The file can be read,
         // so the message must speak of missing triangles rather than of a damaged file.
         WriteText(d / "points.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                                     "property float y\nproperty float z\nend_header\n"
                                     "0 0 0\n1 0 0\n0 1 0\n");
     },
     {"points.ply"},
     "points.ply holds no triangles, only points or lines"},
    {"LinesOnly",
     [](const ScratchDir& d)
     { WriteText(d / "lines.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nl 1 2 3\n"); },
     {"lines.obj"},
     "lines.obj holds no triangles, only points or lines"},
    {"UnknownFormat",
     [](const ScratchDir& d) { WriteText(d / "notes.zzz", "hello\n"); },
     {"notes.zzz"},
     "cannot load notes.zzz: not a format the tool reads (.3d .3ds"},
    {"ModelOutsideTheRoot",
     WriteCube,
     {"cube.stl", "--size", "4", "--root", "100,100,100,16"},
     "the model lies wholly outside the --root cube"},
    {"StandardInputAsModel", NoSetup, {"-"}, "'-' (standard input) cannot be read", 2},
    {"StandardInputAsContainer", NoSetup, {"info", "-"}, "'-' (standard input) cannot be read", 2},
    {"OutputsShareAName",
     NoSetup,
     {"-o", "out.hxb", "--ply", "same", "--png", "same"},
     "two outputs name one file: same and same"},
    // Reading containers back.
    {"InfoWithoutFile", NoSetup, {"info"}, "needs the container file", 2},
    {"InfoWithSize", NoSetup, {"info", "x.hxb", "--size", "2"}, "--size has no meaning", 2},
    {"InfoMissingFile", NoSetup, {"info", "nope.hxb"}, "nope.hxb"},
    {"InfoOnModelFile", WriteCube, {"info", "cube.stl", "--png", "out.png"}, "cube.stl"},
    {"InfoOnEmptyFile",
     [](const ScratchDir& d) { WriteTruncatedContainer(d, 0); },
     {"info", "damaged.hxb", "--png", "out.png"},
     "damaged.hxb"},
    {"InfoOnTruncatedHeader",
     [](const ScratchDir& d) { WriteTruncatedContainer(d, 10); },
     {"info", "damaged.hxb", "--png", "out.png"},
     "damaged.hxb"},
    {"InfoOnHalfContainer",
     [](const ScratchDir& d) { WriteTruncatedContainer(d, 800); },
     {"info", "damaged.hxb", "--dump", "out.txt"},
     "damaged.hxb"},
    {"InfoOnContainerLackingItsLastByte",
     [](const ScratchDir& d) { WriteTruncatedContainer(d, ~std::size_t(0)); },
     {"info", "damaged.hxb", "--dump", "out.txt"},
     "damaged.hxb"},
};

TEST(VoxelizeErrors, OneLineOnStandardErrorAndNothingLeftBehind)
{
    // One test walks the whole table. The checks in the loop are EXPECT, so a failing row is
    // reported under its name and the rows after it still run.
    for (const ErrorCase& c : kErrorCases)
    {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        c.setup(dir);
        // Taken after the setup and before the run, so the comparison at the end ignores the
        // setup's own files. It also fails if the run removes or renames one of them.
        const std::vector<std::string> before = dir.List();
        const ToolRun run = RunVoxelize(c.args, dir.Path());
        EXPECT_EQ(run.status, c.status);
        // Errors go to standard error alone, so a script that pipes the output never receives half
        // a result together with a failure.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("voxelize: error: ", 0), 0u) << run.err;
        // Counting newlines checks that there is one line and that it is ended: a message without
        // its newline counts 0 and fails too.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Only a part of the message is compared, so the rest of the wording may change without
        // touching the table. A row that gives just the file name asks no more than that the line
        // names the file.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(dir.List(), before) << "a failed run must leave no file behind";
    }
}

// A row of the parser test: the arguments without the program name, and the checks to make on the
// options they give. Each form here must parse, so a row has no place for an expected error.
struct ParseCase
{
    const char* name;
    std::vector<std::string> args;
    std::function<void(const ToolOptions&)> check;
};

// A copy of the tool with its reader program, plug-in and platform but without the modules
// beside them:
// a STEP file, --vdb or --octomap then ends in one line that names the module, and nothing
// is written; a mesh without them does not need the modules.
TEST(VoxelizeModules, AMissingModuleIsOneErrorLineAndTheOtherRunsGoOn)
{
    ScratchDir dir;
    WriteCube(dir);
    // The part of the tool's path before the last slash is the folder it was built in, where the
    // reader program and the libraries are copied from.
    const std::string built =
        std::string(VOXELIZE_PATH).substr(0, std::string(VOXELIZE_PATH).find_last_of('/'));
    // The && chain stops at the first command that fails, and its status reaches the ASSERT. cp -L
    // copies the files behind symbolic links, as a copied link could point nowhere from the new
    // folder. The modules are left out of the list on purpose; adding one here would make its case
    // below succeed.
    ASSERT_EQ(std::system(("mkdir '" + dir / "app" + "' && cp -L '" + built + "'/voxelize '" +
                           built + "'/voxelize-reader '" + built + "'/libQELVizVoxels.so.0 '" +
                           built + "'/libQELPlatform.so.0 '" + dir / "app" + "'")
                              .c_str()),
              0);
    // A real STEP file is used so that nothing but the missing module can stop the run.
    WriteText(dir / "part.step", ReadText("/usr/share/opencascade/data/step/screw.step"));
    ::setenv("LD_LIBRARY_PATH", (dir / "app").c_str(), 1);
    // The copy is started by its own path, because the tool in the build folder has the modules
    // beside it.
    const std::string program = dir / "app/voxelize";
    struct Case
    {
        std::vector<std::string> args;
        const char* module; // null: the run succeeds
        const char* purpose;
    };
    // The cases share one folder, so their order matters. The run that succeeds stands last: it
    // leaves out.hxb behind, and an earlier place would make the checks that no container exists
    // fail for the cases after it.
    const Case cases[] = {
        {{"part.step", "-o", "out.hxb"}, "libqelviz-voxelize-cad.so", "the STEP and IGES reader"},
        {{"cube.stl", "--levels", "3", "-o", "out.hxb", "--vdb", "out.vdb"},
         "libqelviz-voxelize-vdb.so",
         "the OpenVDB writer"},
        {{"cube.stl", "--levels", "3", "-o", "out.hxb", "--octomap", "out.bt"},
         "libqelviz-voxelize-octomap.so",
         "the OctoMap writer"},
        {{"cube.stl", "--levels", "3", "-o", "out.hxb"}, nullptr, nullptr},
    };
    // The checks inside use EXPECT so that the loop always reaches the unsetenv after it. An
    // ASSERT would return early and leave the library path set for later tests in this process.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args[0]);
        const ToolRun run = RunVoxelize(c.args, dir.Path(), program.c_str());
        // The mesh run without extra writers expects success and its container; the checks for an
        // error line do not apply to it.
        if (c.module == nullptr)
        {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(Exists(dir / "out.hxb"));
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("voxelize: error: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(c.module), std::string::npos) << run.err;
        // What the module is for, and its path once.
        EXPECT_NE(run.err.find(std::string("cannot load ") + c.purpose + " (module "),
                  std::string::npos)
            << run.err;
        // The first and the last place found are the same only when the name occurs once, so a
        // loader message that repeats the path would fail here.
        EXPECT_EQ(run.err.find(c.module), run.err.rfind(c.module)) << run.err;
        // The container needs no module of its own, yet it must be absent too: a missing writer
        // ends the whole run, not just its own export.
        EXPECT_FALSE(Exists(dir / "out.hxb"));
        EXPECT_FALSE(Exists(dir / "out.vdb"));
        EXPECT_FALSE(Exists(dir / "out.bt"));
    }
    ::unsetenv("LD_LIBRARY_PATH");
}

TEST(VoxelizeOptions, AcceptsEveryDocumentedForm)
{
    const ParseCase cases[] = {
        {"Defaults",
         {},
         [](const ToolOptions& o)
         {
             // An empty input stands for the sample, and levels of 0 means that no count was
             // given. Since --levels 0 is refused on the command line, the value cannot be
             // mistaken for a user's choice.
             EXPECT_TRUE(o.input.empty());
             EXPECT_EQ(o.scale, 1.0f);
             EXPECT_FALSE(o.hasSize);
             EXPECT_EQ(o.levels, 0);
             EXPECT_EQ(o.octree, OctreeKind::kTree);
             EXPECT_EQ(o.pngSize, ToolOptions::kDefaultPngSize);
         }},
        {"SeparateValues",
         {"m.stl", "--size", "2.5", "-o", "x.hxb", "--octree", "box"},
         [](const ToolOptions& o)
         {
             // The file, given before the options, becomes the input. hasSize records that the
             // size came from the user, which the value alone would not tell.
             EXPECT_EQ(o.input, "m.stl");
             EXPECT_TRUE(o.hasSize);
             EXPECT_EQ(o.sizeInMM, 2.5f);
             EXPECT_EQ(o.output, "x.hxb");
             EXPECT_EQ(o.octree, OctreeKind::kBox);
         }},
        {"InlineValues",
         {"--levels=7", "--scale=1000", "--output=y.hxb", "--png=p.png"},
         [](const ToolOptions& o)
         {
             // The same options with their values joined by an equals sign. The long name --output
             // must fill the same field as -o does in the row above.
             EXPECT_EQ(o.levels, 7);
             EXPECT_EQ(o.scale, 1000.0f);
             EXPECT_EQ(o.output, "y.hxb");
             EXPECT_EQ(ExportRequestOf(o).Path(ExportKind::kPng), "p.png");
         }},
        {"InfoWithExports",
         {"info", "c.hxb", "--dump", "d.txt", "--ply", "p.ply", "--vox", "v.vox"},
         [](const ToolOptions& o)
         {
             // The word info is taken as the command, so the next argument becomes the input.
             // Export paths are read through ExportRequestOf, which gives them by kind.
             EXPECT_TRUE(o.info);
             EXPECT_EQ(o.input, "c.hxb");
             EXPECT_EQ(ExportRequestOf(o).Path(ExportKind::kDump), "d.txt");
             EXPECT_EQ(ExportRequestOf(o).Path(ExportKind::kPly), "p.ply");
             EXPECT_EQ(ExportRequestOf(o).Path(ExportKind::kVox), "v.vox");
         }},
        {"InputAfterDoubleDash",
         {"--", "-odd.stl"},
         [](const ToolOptions& o) { EXPECT_EQ(o.input, "-odd.stl"); }},
        {"ModelNamedInfoIsNotTheCommandAfterAnOption",
         {"-q", "info"},
         [](const ToolOptions& o)
         {
             // The word is a command only as the first argument. After -q it is an ordinary file
             // name, so a model called info can still be opened.
             EXPECT_FALSE(o.info);
             EXPECT_EQ(o.input, "info");
         }},
    };
    for (const ParseCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The parser takes its arguments as main does, with the program name in front. The
        // pointers added below borrow from the row's strings, which outlive the call.
        std::vector<const char*> argv = {"voxelize"};
        for (const std::string& arg : c.args)
        {
            argv.push_back(arg.c_str());
        }
        ToolOptions options;
        std::string error;
        // ASSERT ends the test when a form is refused, because the row's checks would then read
        // options that were not fully set, and their failures would hide the parser's message.
        ASSERT_TRUE(ParseToolOptions(static_cast<int>(argv.size()), argv.data(), options, error))
            << error;
        c.check(options);
    }
}

TEST(VoxelizeOptions, DefaultContainerNameFollowsTheInput)
{
    // With no input the name is the sample's. Otherwise the folder is dropped, so the container
    // lands where the tool runs, and just the last extension is replaced: bracket.v2.stl keeps its
    // ".v2". A leading dot does not begin an extension, so .hidden stays whole.
    EXPECT_EQ(DefaultOutputPath(""), "sample.hxb");
    EXPECT_EQ(DefaultOutputPath("models/bracket.v2.stl"), "bracket.v2.hxb");
    EXPECT_EQ(DefaultOutputPath(".hidden"), ".hidden.hxb");
}

TEST(VoxelizeHelp, HelpAndVersionSucceedQuietly)
{
    // Both runs share the folder, and the listing at the end covers the two together.
    ScratchDir dir;
    const ToolRun help = RunVoxelize({"--help"}, dir.Path());
    EXPECT_EQ(help.status, 0);
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS"})
    {
        // The newline put in front lets NAME, which opens the page, match the same pattern as the
        // later headings. With a newline on both sides a heading must fill its line, so the word
        // inside a sentence does not count.
        EXPECT_NE(("\n" + help.out).find(std::string("\n") + section + "\n"), std::string::npos)
            << section;
    }
    const ToolRun version = RunVoxelize({"--version"}, dir.Path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("voxelize ", 0), 0u);
    EXPECT_TRUE(dir.List().empty());
}

} // namespace
