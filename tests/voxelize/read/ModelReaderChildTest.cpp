// The isolated reader's fates, from a reader program (FaultyModelReader.cpp) that behaves
// as a faulty parser would, case by case: its scene, its own refusal, a crash, a hang,
// running out of memory under the limit or in a parser that catches it, leaving without a
// word, or a hostile reader that tampers with its hand-over. Also what the reader is
// given: only its pipe, its scene file and the three standard descriptors, the limits and
// the system-call filter; and the real reader program found and started.
#include "read/ModelReaderChild.h"
#include "read/ModelFile.h"

#include "base/Progress.h"
#include "scene/SceneData.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{

struct ChildCase
{
    const char* name; // the faulty reader's case
    double seconds;
    const char* message;  // "" when the read succeeds
    bool confined = true; // false: the check behind the system-call filter, without it
};

bool ReadCase(const char* name, const ReaderLimits& limits, SceneData& scene, std::string& error)
{
    Progress progress(false);
    return ReadModelIsolated(FAULTY_READER_PATH, name, {}, limits, progress, scene, error);
}

void ExpectFates(const std::vector<ChildCase>& cases)
{
    for (const ChildCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReaderLimits limits;
        limits.seconds = c.seconds;
        limits.confine = c.confined;
        SceneData scene;
        std::string error;
        const bool ok = ReadCase(c.name, limits, scene, error);
        if (*c.message == '\0')
        {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(scene.meshes.size(), 1u);
        }
        else
        {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(scene.meshes.empty());
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos);
        }
    }
}

TEST(ModelReaderChild, EachFateOfTheReaderIsOneLine)
{
    // A descriptor of the tool's that the reader must not inherit.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ExpectFates({
        {"Scene", 30, ""},
        {"ReaderRefuses", 30, "cannot load m.ply: bad header"},
        {"Crash", 30, "cannot read Crash: the model reader crashed (signal 11)"},
        {"Abort", 30, "crashed (signal 6)"},
        {"Hang", 0.5, "cannot read Hang: the model reader took longer than 0.5 s"},
        {"ThrowsBadAlloc", 30, "cannot read ThrowsBadAlloc: the model reader ran out of memory"},
        {"CatchesBadAlloc", 30, "the model reader ran out of memory"},
        {"CatchesStandardOutOfMemory", 30, "the model reader ran out of memory"},
        {"CatchesItsOwnError", 30, ""},
        {"ThrowsItsOwnError", 30, "cannot read ThrowsItsOwnError: bad chunk"},
        {"ThrowsSomethingElse", 30, "the model reader failed (exit status 125)"},
        {"LeavesSilently", 30, "failed (exit status 3)"},
        {"ClaimsALengthItDidNotWrite", 30, "sent a damaged scene: its length does not match"},
        {"SendsMoreThanItsLength", 30, "sent a damaged scene: more than its length"},
        {"ClosesItsPipeAndCarriesOn", 30, "crashed (signal 9)"},
        {"LeavesItsSceneMappedForWriting", 30,
         "sent a damaged scene: its scene is still open for writing", false},
        {"SeesOnlyItsDescriptors", 30, ""},
        {"RunsUnderLimits", 30, ""},
    });
    ::close(leaked);
}

// Whatever numbers the pipe and the scene file get (here: standard input and
// output closed, so they take 0, 1 and 3), the moves to the reader's fixed
// numbers never close one of them.
TEST(ModelReaderChild, ChannelsOnAnyDescriptorsReachTheChild)
{
    EXPECT_EXIT(
        {
            ::close(0);
            ::close(1);
            SceneData scene;
            std::string error;
            const bool ok = ReadCase("SeesOnlyItsDescriptors", ReaderLimits(), scene, error);
            std::fprintf(stderr, "%s", error.c_str());
            ::_exit(ok && scene.meshes.size() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^$");
}

// The reader's filter is on, and a reader that tries what it forbids is stopped
// with one line; a socket is only refused.
TEST(ModelReaderChild, ReaderRunsUnderItsSystemCallFilter)
{
    ExpectFates({
        {"FilterIsOn", 30, ""},
        {"SocketRefused", 30, ""},
        {"Exec", 30,
         "cannot read Exec: the model reader was stopped: it tried a system call it may not make"},
        {"NewProcess", 30, "was stopped"},
        {"WritesAFile", 30, "was stopped"},
        {"Ptrace", 30, "was stopped"},
    });
    EXPECT_FALSE(::access("/tmp/voxelize-reader-wrote", F_OK) == 0);
}

// Where the kernel refuses the filter (here: a filter of ours already in place
// that answers every new one with EINVAL), the read stops with one line that
// says so, unless it is asked to go on without.
TEST(ModelReaderChild, RefusedFilterStopsTheReadUnlessAskedToGoOn)
{
    EXPECT_EXIT(
        {
            scmp_filter_ctx refuse = seccomp_init(SCMP_ACT_ALLOW);
            seccomp_rule_add(refuse, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(seccomp), 0);
            seccomp_rule_add(refuse, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(prctl), 1,
                             SCMP_A0(SCMP_CMP_EQ, PR_SET_SECCOMP));
            if (seccomp_load(refuse) != 0)
            {
                ::_exit(3);
            }
            ReaderLimits limits;
            SceneData scene;
            std::string error;
            const bool refused =
                !ReadCase("Scene", limits, scene, error) &&
                error.find("the kernel refuses the model reader's system-call filter") !=
                    std::string::npos;
            limits.unconfinedIfRefused = true;
            const bool goesOn = ReadCase("Scene", limits, scene, error);
            if (!refused || !goesOn)
            {
                std::fprintf(stderr, "%s", error.c_str());
                ::_exit(1);
            }
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
}

TEST(ModelReaderChild, AddressSpaceLimitTurnsAHugeRequestIntoAnError)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory rules out an address-space limit";
#else
    ReaderLimits limits;
    limits.memoryBytes = std::uint64_t{1} << 30;
    SceneData scene;
    std::string error;
    EXPECT_FALSE(ReadCase("Greedy", limits, scene, error));
    EXPECT_NE(error.find("ran out of memory (limit 1 GiB)"), std::string::npos) << error;
#endif
}

// The real reader program is found beside the plug-in, or where the environment names
// it (an absolute path only), and a program that is not there is one line.
TEST(ModelReaderChild, ReaderProgramIsFoundOrNamedInOneLine)
{
    const std::string model = ::testing::TempDir() + "reader-program.stl";
    std::FILE* file = std::fopen(model.c_str(), "w");
    std::fputs("solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
               "vertex 0 1 0\nendloop\nendfacet\nendsolid t\n",
               file);
    std::fclose(file);
    struct Case
    {
        const char* program; // QELVIZ_VOXELIZE_READER; null: unset
        const char* message; // "" when the read succeeds
    };
    const Case cases[] = {
        {nullptr, ""},
        {"/nonexistent/voxelize-reader",
         "cannot start the model reader /nonexistent/voxelize-reader: No such file or directory"},
        {"voxelize-reader", "QELVIZ_VOXELIZE_READER is not an absolute path: voxelize-reader"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.program != nullptr ? c.program : "unset");
        if (c.program != nullptr)
        {
            ::setenv("QELVIZ_VOXELIZE_READER", c.program, 1);
        }
        ModelRequest request;
        request.path = model;
        SceneData scene;
        std::string error;
        Progress progress(false);
        const bool ok = ReadModel(request, scene, progress, error);
        ::unsetenv("QELVIZ_VOXELIZE_READER");
        EXPECT_EQ(ok, *c.message == '\0') << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(ok ? scene.meshes.size() : 1u, 1u);
    }
    std::remove(model.c_str());
}

} // namespace
