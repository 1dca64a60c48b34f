// Where voxelize writes: devices, pipes and "-" straight, files through a
// temporary renamed into place, links only onto the regular file they name,
// one file never named twice (however spelt, the input included), and a run
// that either replaces every output or none. Each case snapshots the scratch
// folder (kinds, bytes, link targets) and asserts that only what it names
// changed; a failing case must change nothing and say so in one line.
#include "ToolCaseTable.h"

#include <chrono>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

using namespace tooltest;

namespace
{

// In each row the fourth value is the error text a refused run must give, or nullptr when the run
// must succeed; the fifth lists the names in the scratch folder that may change. The long name is
// 251 letters plus ".hxb", 255 bytes in all, the usual limit for one file name on Linux, so a
// temporary named by adding to the output's own name could not be created.
TEST(VoxelizeOutputs, SpecialFilesAreWrittenStraightOrRefused)
{
    RunCases({
        {"NullDevice",
         NoSetup,
         {"-q", "-o", "/dev/null"},
         nullptr,
         {},
         [](const ScratchDir&, const ToolRun&)
         {
             // Looked at after the run: a temporary renamed onto /dev/null would have left a
             // regular file in the device's place.
             struct stat info;
             ASSERT_EQ(::stat("/dev/null", &info), 0);
             EXPECT_TRUE(S_ISCHR(info.st_mode));
         }},
        {"Folder",
         [](const ScratchDir& d) { ::mkdir((d / "out.hxb").c_str(), 0755); },
         {"-q", "-o", "out.hxb"},
         "cannot write out.hxb: it is a folder",
         {},
         NoCheck},
        {"Socket",
         [](const ScratchDir& d)
         {
             // bind() creates the socket's entry in the folder and closing the descriptor does not
             // remove it, so the run meets a socket that nobody listens on.
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address = {};
             address.sun_family = AF_UNIX;
             // The path has to fit sun_path with its terminator for the entry to appear under the
             // name the run is given.
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                           (d / "out.hxb").c_str());
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         },
         {"-q", "-o", "out.hxb"},
         "cannot write out.hxb: it is a socket",
         {},
         NoCheck},
        {"NameLongerThanAnySuffixCouldFollow",
         NoSetup,
         {"-q", "-o", std::string(251, 'n') + ".hxb"},
         nullptr,
         {std::string(251, 'n') + ".hxb"},
         NoCheck},
    });
}

TEST(VoxelizeOutputs, DashIsStandardOutputForEveryExport)
{
    // Builds the check for an export that takes standard output: the stream must begin with that
    // format's first bytes, and the human-readable summary must have moved to standard error,
    // where it cannot mix with them.
    const auto summaryOnError = [](const std::string& start)
    {
        // Captures the text by value, since the returned check runs after this call has ended.
        return [start](const ScratchDir&, const ToolRun& run)
        {
            ExpectStarts(run.out, start);
            EXPECT_NE(run.err.find("outputs"), std::string::npos) << "summary: " << run.err;
        };
    };
    // InfoDump first runs the tool to get the sample.hxb it reads. That file is made in the setup,
    // so it does not count as a change and the row's list stays empty. The last two rows claim
    // standard output twice, once by the same spelling and once through /dev/stdout, which has to
    // be recognised as the same place.
    RunCases({
        {"Container", NoSetup, {"-o", "-"}, nullptr, {}, summaryOnError("QHXB")},
        {"Dump",
         NoSetup,
         {"-o", "out.hxb", "--dump", "-"},
         nullptr,
         {"out.hxb"},
         summaryOnError("qelviz-voxel-dump")},
        {"Ply",
         NoSetup,
         {"-o", "out.hxb", "--ply", "-"},
         nullptr,
         {"out.hxb"},
         summaryOnError("ply\n")},
        {"Vox",
         NoSetup,
         {"-o", "out.hxb", "--vox", "-"},
         nullptr,
         {"out.hxb"},
         summaryOnError("VOX ")},
        {"Png",
         NoSetup,
         {"-o", "out.hxb", "--png", "-"},
         nullptr,
         {"out.hxb"},
         summaryOnError("\x89PNG")},
        {"InfoDump",
         [](const ScratchDir& d) { ASSERT_EQ(RunVoxelize({"-q"}, d.Path()).status, 0); },
         {"info", "sample.hxb", "-q", "--dump", "-"},
         nullptr,
         {},
         [](const ScratchDir&, const ToolRun& run) { ExpectStarts(run.out, "qelviz-voxel-dump"); }},
        {"LinkToStandardOutput",
         NoSetup,
         {"-q", "-o", "out.hxb", "--dump", "/dev/stdout"},
         nullptr,
         {"out.hxb"},
         [](const ScratchDir&, const ToolRun& run) { ExpectStarts(run.out, "qelviz-voxel-dump"); }},
        {"OneAtATime",
         NoSetup,
         {"-q", "--dump", "-", "--ply", "-"},
         "two outputs name one file: - and -",
         {},
         NoCheck},
        {"DashAndItsLink",
         NoSetup,
         {"-q", "--dump", "-", "--ply", "/dev/stdout"},
         "two outputs name one file",
         {},
         NoCheck},
    });
}

// Standard output by another name still cannot carry both the bytes and the
// JSON summary, which then holds only the refusal.
TEST(VoxelizeOutputs, StandardOutputByAnotherNameBesideJsonIsRefused)
{
    ScratchDir dir;
    const ToolRun run = RunVoxelize({"--json", "--dump", "/dev/stdout"}, dir.Path());
    // The refusal shows in three ways: the exit status, one plain line on standard error, and a
    // JSON object on standard output that a script can still parse.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "voxelize: error: --json and an output on standard output cannot share it\n");
    EXPECT_NE(run.out.find("\"ok\":false"), std::string::npos) << run.out;
    // The refusal must come before any file is made, temporaries included.
    EXPECT_TRUE(dir.List().empty());
}

TEST(VoxelizeOutputs, LinksAreNeverReplacedNorFollowedIntoAnythingElse)
{
    // The first row lists real.hxb and not out.hxb as changed: the new bytes land in the target
    // while the link itself stays a link to the same name. In the last row "here" points to the
    // scratch folder itself, so here/out.hxb shows up as plain out.hxb.
    RunCases({
        {"LinkToAFileReplacesThatFile",
         [](const ScratchDir& d)
         {
             // The target has to be there before the run, or this would be the LinkToNothing case.
             Old(d, "real.hxb");
             // Link takes the target first and then the link's name, and returns a setup function,
             // hence the second call with the folder.
             Link("real.hxb", "out.hxb")(d);
         },
         {"-q", "-o", "out.hxb"},
         nullptr,
         {"real.hxb"},
         [](const ScratchDir& d, const ToolRun&)
         { ExpectStarts(ReadText(d / "real.hxb"), "QHXB"); }},
        {"LinkToNothing",
         Link("missing.hxb", "out.hxb"),
         {"-q", "-o", "out.hxb"},
         "cannot write out.hxb: it is a link to nothing",
         {},
         NoCheck},
        {"LinkToAFolder",
         Link(".", "out.hxb"),
         {"-q", "-o", "out.hxb"},
         "cannot write out.hxb: it is a link to a folder",
         {},
         NoCheck},
        {"LinkInTheFolderPath",
         Link(".", "here"),
         {"-q", "-o", "here/out.hxb"},
         nullptr,
         {"out.hxb"},
         NoCheck},
    });
}

TEST(VoxelizeOutputs, OneFileIsNeverNamedTwice)
{
    const auto oldX = [](const ScratchDir& d) { Old(d, "x.hxb"); };
    // In the first four rows x.hxb does not exist yet, so there is no file to compare and the
    // match must come from the folder each path leads to plus the last name. In the link rows the
    // file exists and is reached under two different names.
    RunCases({
        {"DotSlash",
         NoSetup,
         {"-q", "-o", "x.hxb", "--ply", "./x.hxb"},
         "two outputs name one file: x.hxb and ./x.hxb",
         {},
         NoCheck},
        {"DotDot",
         [](const ScratchDir& d) { ::mkdir((d / "sub").c_str(), 0755); },
         {"-q", "-o", "x.hxb", "--ply", "sub/../x.hxb"},
         "two outputs name one file",
         {},
         NoCheck},
        {"AbsoluteAndRelative",
         NoSetup,
         {"-q", "-o", "x.hxb", "--vox", "{dir}/x.hxb"},
         "two outputs name one file",
         {},
         NoCheck},
        {"LinkedFolder",
         Link(".", "here"),
         {"-q", "-o", "x.hxb", "--dump", "here/x.hxb"},
         "two outputs name one file",
         {},
         NoCheck},
        {"LinkToTheFile",
         [oldX](const ScratchDir& d)
         {
             oldX(d);
             Link("x.hxb", "y.hxb")(d);
         },
         {"-q", "-o", "x.hxb", "--ply", "y.hxb"},
         "two outputs name one file",
         {},
         NoCheck},
        {"HardLink",
         [oldX](const ScratchDir& d)
         {
             oldX(d);
             // A hard link needs an existing file. The two names then share one inode and nothing
             // in either path tells of it, so resolving links and dots is not enough here.
             ASSERT_EQ(::link((d / "x.hxb").c_str(), (d / "y.hxb").c_str()), 0);
         },
         {"-q", "-o", "x.hxb", "--png", "y.hxb"},
         "two outputs name one file",
         {},
         NoCheck},
        {"InputBySpelling",
         WriteCube,
         {"cube.stl", "--size", "4", "-o", "./cube.stl"},
         "would overwrite the input",
         {},
         NoCheck,
         2},
        {"InputByHardLink",
         [](const ScratchDir& d)
         {
             WriteCube(d);
             // Writing through twin.stl would change the very bytes being read as cube.stl, though
             // the names have nothing in common.
             ASSERT_EQ(::link((d / "cube.stl").c_str(), (d / "twin.stl").c_str()), 0);
         },
         {"cube.stl", "--size", "4", "--dump", "twin.stl"},
         "would overwrite the input",
         {},
         NoCheck,
         2},
    });
}

TEST(VoxelizeOutputs, ARunReplacesEveryOutputOrNone)
{
    // Both files hold earlier contents, so a run that fails after replacing only one of them shows
    // up as a change.
    const auto oldOutputs = [](const ScratchDir& d)
    {
        Old(d, "out.hxb");
        Old(d, "out.ply");
    };
    // The two failures come at different moments: a missing folder stops the output from being
    // opened, while /dev/full opens normally and fails each write for lack of space. The failing
    // output is named last, so the ones before it could already have been replaced if renames did
    // not wait for every output.
    RunCases({
        {"EveryOutputNew",
         oldOutputs,
         {"-q", "-o", "out.hxb", "--ply", "out.ply", "--vox", "out.vox"},
         nullptr,
         {"out.hxb", "out.ply", "out.vox"},
         NoCheck},
        {"LastOutputInAMissingFolder",
         oldOutputs,
         {"-q", "-o", "out.hxb", "--ply", "out.ply", "--png", "missing/out.png"},
         "cannot write missing/out.png",
         {},
         NoCheck},
        {"LastOutputFailingWhileWritten",
         oldOutputs,
         {"-q", "-o", "out.hxb", "--ply", "out.ply", "--dump", "/dev/full"},
         "cannot write /dev/full",
         {},
         NoCheck},
    });
}

// In a sticky folder another user's file cannot be replaced: found before the
// first rename, so the outputs before it are not replaced either. Needs root,
// to own the file the run, as another user, cannot replace.
TEST(VoxelizeOutputs, AnOutputThatCannotBeReplacedStopsTheRunBeforeAnyRename)
{
    if (::geteuid() != 0)
    {
        GTEST_SKIP() << "needs root to make another user's file";
    }
    ScratchDir dir;
    // Mode 01777 lets any user create files here, so the temporaries succeed, but the sticky bit
    // lets a user rename over or delete only files they own, unless they own the folder.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 01777), 0);
    const float lo[3] = {0.0f, 0.0f, 0.0f};
    WriteText(dir / "cube.stl", AsciiStl(CubeTriangles(lo, 16.0f)));
    // Made by root in root's folder, so user 65534 has neither right to replace it.
    WriteText(dir / "out.ply", "old");
    // The last argument replaces the program to start: setpriv drops the user, group and
    // supplementary groups, then runs the tool with the rest of the arguments.
    const ToolRun run =
        RunVoxelize({"--reuid=65534", "--regid=65534", "--clear-groups", VOXELIZE_PATH, "cube.stl",
                     "-q", "-o", "out.hxb", "--ply", "out.ply"},
                    dir.Path(), "/usr/bin/setpriv");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "voxelize: error: cannot write out.ply: Operation not permitted\n");
    // out.hxb is named before out.ply and nothing stands in its way, so it would be here if
    // renaming had begun before the check.
    EXPECT_FALSE(Exists(dir / "out.hxb")) << "the first output was written";
    EXPECT_EQ(ReadText(dir / "out.ply"), "old");
}

// Started with standard input and output closed, the tool still reads models:
// the descriptors it opens never take the standard numbers.
TEST(VoxelizeOutputs, ClosedStandardDescriptorsDoNotBreakReading)
{
    ScratchDir dir;
    const float lo[3] = {0.0f, 0.0f, 0.0f};
    WriteText(dir / "cube.stl", AsciiStl(CubeTriangles(lo, 16.0f)));
    // Opening a file takes the lowest free descriptor number, so with 0 closed the model itself
    // could become standard input. The last entry also closes 3, the next number after the
    // standard ones.
    for (const char* closing : {"<&- >&-", "<&-", ">&-", "<&- >&- 3>&-"})
    {
        SCOPED_TRACE(closing);
        // With sh -c, the first argument after the command text becomes $0, which passes the
        // tool's path without quoting it into the text. exec puts the tool in the shell's place,
        // so the status is the tool's own.
        const ToolRun run = RunVoxelize(
            {"-c", std::string("exec \"$0\" cube.stl -q -o out.hxb ") + closing, VOXELIZE_PATH},
            dir.Path(), "/bin/sh");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // The file is removed after this check, so the next round cannot pass on what this one
        // wrote.
        EXPECT_TRUE(Exists(dir / "out.hxb"));
        ::unlink((dir / "out.hxb").c_str());
    }
}

TEST(VoxelizeOutputs, PipeGetsTheBytesAsTheyAre)
{
    ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    std::string received;
    // The reader needs its own thread, because opening a pipe for writing waits until someone
    // opens it for reading, and the other way round. ReadText returns when the tool closes its
    // end.
    std::thread reader([&] { received = ReadText(dir / "pipe"); });
    const ToolRun run = RunVoxelize({"-q", "-o", "out.hxb", "--dump", "pipe"}, dir.Path());
    // Joined before `received` is read, since until then the other thread may still be writing it.
    reader.join();
    EXPECT_EQ(run.status, 0) << run.err;
    const ToolRun again = RunVoxelize({"info", "out.hxb", "-q", "--dump", "-"}, dir.Path());
    EXPECT_EQ(received, again.out);
}

// The tool waits on a pipe nobody reads once every temporary is written;
// SIGTERM then must take those temporaries away and end the run as it asks.
TEST(VoxelizeOutputs, InterruptedRunLeavesNoTemporary)
{
    ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    // Forked by hand because the signal has to arrive while the tool is running, whereas
    // RunVoxelize hands back a finished run.
    const pid_t child = ::fork();
    if (child == 0)
    {
        const int none = ::open("/dev/null", O_RDWR);
        // The child leaves through _exit, so a failed setup neither runs the test program's exit
        // handlers nor flushes its copied output buffers a second time.
        if (none < 0 || ::dup2(none, 1) < 0 || ::dup2(none, 2) < 0 || ::chdir(dir.Path().c_str()))
        {
            ::_exit(127);
        }
        ::execl(VOXELIZE_PATH, VOXELIZE_PATH, "-o", "out.hxb", "--ply", "out.ply", "--dump", "pipe",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // This must stop the test if fork failed: kill() with -1 would signal every process the user
    // may signal.
    ASSERT_GT(child, 0);
    const auto temporaries = [&]
    {
        int count = 0;
        for (const std::string& name : dir.List())
        {
            count += name.rfind(".qeltmp-", 0) == 0 ? 1 : 0;
        }
        return count;
    };
    // Waits up to 3000 times 10 ms, about 30 seconds, for two temporaries: one for out.hxb and one
    // for out.ply. The pipe is written straight and has none.
    for (int wait = 0; wait < 3000 && temporaries() < 2; ++wait)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Only an EXPECT, so that the child is still signalled and reaped when the count is wrong.
    EXPECT_EQ(temporaries(), 2) << "the run should be waiting with its temporaries written";
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The run must die of the signal itself, not exit with a code after cleaning up, so that
    // whoever started it can tell it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // Besides the temporaries, neither final output may exist, since no rename was due while the
    // pipe was still waiting.
    EXPECT_EQ(dir.List(), std::vector<std::string>{"pipe"});
}

} // namespace
