// The isolated reader's fates, each from a reader function that behaves as a
// faulty parser would: its scene, its own refusal, a crash, a hang, running
// out of memory under the limit, leaving without a word, or a hostile child
// that tampers with its hand-over (its pipe is 3, its scene file 4). Also what the child
// is given: only its pipe, its scene file and the three standard descriptors,
// and the limits.
#include "read/ModelReaderChild.h"

#include "base/Progress.h"
#include "scene/SceneData.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <seccomp.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{

bool OneTriangle(SceneData& scene, Progress&, std::string&)
{
    SceneMesh mesh;
    mesh.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    mesh.normals.assign(9, 0.0f);
    mesh.triangles = {0, 1, 2};
    scene.meshes.push_back(mesh);
    scene.nodes.resize(1);
    scene.nodes[0].meshes = {0};
    return true;
}

// Descriptors open in the child, besides the one opendir uses.
int OpenDescriptors()
{
    DIR* dir = ::opendir("/proc/self/fd");
    int count = -1; // "." and ".." and the folder's own descriptor are 3
    for (dirent* entry = ::readdir(dir); entry != nullptr; entry = ::readdir(dir))
    {
        ++count;
    }
    ::closedir(dir);
    return count - 2;
}

struct ChildCase
{
    const char* name;
    ModelReadFunction read;
    double seconds;
    const char* message;  // "" when the read succeeds
    bool confined = true; // false: the check behind the system-call filter, without it
};

TEST(ModelReaderChild, EachFateOfTheReaderIsOneLine)
{
    const ChildCase cases[] = {
        {"Scene", OneTriangle, 30, ""},
        {"ReaderRefuses",
         [](SceneData&, Progress&, std::string& e)
         {
             e = "cannot load m.ply: bad header";
             return false;
         },
         30, "cannot load m.ply: bad header"},
        {"Crash",
         [](SceneData&, Progress&, std::string&)
         {
             std::raise(SIGSEGV);
             return false;
         },
         30, "cannot read m.ply: the model reader crashed (signal 11)"},
        {"Abort",
         [](SceneData&, Progress&, std::string&)
         {
             std::abort();
             return false;
         },
         30, "crashed (signal 6)"},
        {"Hang",
         [](SceneData&, Progress&, std::string&)
         {
             for (;;)
             {
                 ::pause();
             }
             return false;
         },
         0.5, "cannot read m.ply: the model reader took longer than 0.5 s"},
        {"ThrowsBadAlloc",
         [](SceneData&, Progress&, std::string&) -> bool { throw std::bad_alloc(); }, 30,
         "the model reader ran out of memory"},
        {"ThrowsItsOwnError",
         [](SceneData&, Progress&, std::string&) -> bool { throw std::runtime_error("bad chunk"); },
         30, "cannot read m.ply: bad chunk"},
        {"ThrowsSomethingElse", [](SceneData&, Progress&, std::string&) -> bool { throw 7; }, 30,
         "the model reader failed (exit status 125)"},
        {"LeavesSilently",
         [](SceneData&, Progress&, std::string&)
         {
             ::_exit(3);
             return false;
         },
         30, "failed (exit status 3)"},
        {"ClaimsALengthItDidNotWrite",
         [](SceneData&, Progress&, std::string&)
         {
             const std::uint8_t length[8] = {100};
             static_cast<void>(::write(3, length, sizeof length));
             ::_exit(0);
             return false;
         },
         30, "sent a damaged scene: its length does not match"},
        {"SendsMoreThanItsLength",
         [](SceneData&, Progress&, std::string&)
         {
             const std::uint8_t bytes[12] = {};
             static_cast<void>(::write(3, bytes, sizeof bytes));
             ::_exit(0);
             return false;
         },
         30, "sent a damaged scene: more than its length"},
        {"ClosesItsPipeAndCarriesOn",
         [](SceneData&, Progress&, std::string&)
         {
             ::close(3);
             for (;;)
             {
                 ::pause();
             }
             return false;
         },
         30, "crashed (signal 9)"},
        // A process of its own keeps the scene file mapped for writing after
        // the child has left: the file cannot be sealed, so it is not read.
        {"LeavesItsSceneMappedForWriting",
         [](SceneData&, Progress&, std::string&)
         {
             static_cast<void>(::ftruncate(4, 4096));
             static_cast<void>(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, 4, 0));
             if (::fork() == 0)
             {
                 ::close(3);
                 ::alarm(10);
                 for (;;)
                 {
                     ::pause();
                 }
             }
             const std::uint8_t length[8] = {0, 16};
             static_cast<void>(::write(3, length, sizeof length));
             ::_exit(0);
             return false;
         },
         30, "sent a damaged scene: its scene is still open for writing", false},
        {"SeesOnlyItsDescriptors",
         [](SceneData& s, Progress& p, std::string& e)
         {
             if (OpenDescriptors() != 5)
             {
                 e = "descriptors " + std::to_string(OpenDescriptors());
                 return false;
             }
             return OneTriangle(s, p, e);
         },
         30, ""},
        {"RunsUnderLimits",
         [](SceneData& s, Progress& p, std::string& e)
         {
             struct rlimit cpu, core;
             ::getrlimit(RLIMIT_CPU, &cpu);
             ::getrlimit(RLIMIT_CORE, &core);
             if (cpu.rlim_cur == RLIM_INFINITY || core.rlim_cur != 0)
             {
                 e = "no limits";
                 return false;
             }
             return OneTriangle(s, p, e);
         },
         30, ""},
    };
    // A descriptor of the parent's that the child must not inherit.
    const int leaked = ::open("/dev/null", O_RDONLY);
    for (const ChildCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Progress progress(false);
        ReaderLimits limits;
        limits.seconds = c.seconds;
        limits.confine = c.confined;
        SceneData scene;
        std::string error;
        const bool ok = ReadModelIsolated("m.ply", c.read, limits, progress, scene, error);
        if (*c.message == '\0')
        {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(scene.meshes.size(), 1u);
        }
        else
        {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos);
        }
    }
    ::close(leaked);
}

// Whatever numbers the pipe and the scene file get (here: standard input and
// output closed, so they take 0, 1 and 3), the child's moves to its fixed
// numbers never close one of them.
TEST(ModelReaderChild, ChannelsOnAnyDescriptorsReachTheChild)
{
    EXPECT_EXIT(
        {
            ::close(0);
            ::close(1);
            Progress progress(false);
            SceneData scene;
            std::string error;
            const bool ok =
                ReadModelIsolated("m.ply", OneTriangle, ReaderLimits(), progress, scene, error);
            std::fprintf(stderr, "%s", error.c_str());
            ::_exit(ok && scene.meshes.size() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^$");
}

// The child's filter is on, and a reader that tries what it forbids is stopped
// with one line; a socket is only refused.
TEST(ModelReaderChild, ReaderRunsUnderItsSystemCallFilter)
{
    const ChildCase cases[] = {
        {"FilterIsOn",
         [](SceneData& s, Progress& p, std::string& e)
         {
             std::ifstream status("/proc/self/status");
             std::string line;
             while (std::getline(status, line) && line.rfind("Seccomp:", 0) != 0)
             {
             }
             if (line.find('2') == std::string::npos)
             {
                 e = "no filter: " + line;
                 return false;
             }
             return OneTriangle(s, p, e);
         },
         30, ""},
        {"SocketRefused",
         [](SceneData& s, Progress& p, std::string& e)
         {
             if (::socket(AF_INET, SOCK_STREAM, 0) >= 0 || errno != EACCES)
             {
                 e = "a socket was made";
                 return false;
             }
             return OneTriangle(s, p, e);
         },
         30, ""},
        {"Exec",
         [](SceneData&, Progress&, std::string&)
         {
             char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
             ::execv("/bin/true", argv);
             return false;
         },
         30,
         "cannot read m.ply: the model reader was stopped: it tried a system call it may not make"},
        {"NewProcess",
         [](SceneData&, Progress&, std::string&)
         {
             static_cast<void>(::fork());
             return false;
         },
         30, "was stopped"},
        {"WritesAFile",
         [](SceneData&, Progress&, std::string&)
         {
             static_cast<void>(::open("/tmp/voxelize-reader-wrote", O_WRONLY | O_CREAT, 0600));
             return false;
         },
         30, "was stopped"},
        {"Ptrace",
         [](SceneData&, Progress&, std::string&)
         {
             static_cast<void>(::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr));
             return false;
         },
         30, "was stopped"},
    };
    for (const ChildCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Progress progress(false);
        ReaderLimits limits;
        limits.seconds = c.seconds;
        SceneData scene;
        std::string error;
        const bool ok = ReadModelIsolated("m.ply", c.read, limits, progress, scene, error);
        EXPECT_EQ(ok, *c.message == '\0') << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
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
            Progress progress(false);
            ReaderLimits limits;
            SceneData scene;
            std::string error;
            const bool refused =
                !ReadModelIsolated("m.ply", OneTriangle, limits, progress, scene, error) &&
                error.find("the kernel refuses the model reader's system-call filter") !=
                    std::string::npos;
            limits.unconfinedIfRefused = true;
            const bool goesOn =
                ReadModelIsolated("m.ply", OneTriangle, limits, progress, scene, error);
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
    Progress progress(false);
    SceneData scene;
    std::string error;
    const ModelReadFunction greedy = [](SceneData&, Progress&, std::string&)
    {
        std::vector<char> block(std::size_t{2} << 30, 1); // 2 GiB under a 1 GiB limit
        return block[12345] == 0;
    };
    EXPECT_FALSE(ReadModelIsolated("m.glb", greedy, limits, progress, scene, error));
    EXPECT_NE(error.find("ran out of memory (limit 1 GiB)"), std::string::npos) << error;
#endif
}

} // namespace
