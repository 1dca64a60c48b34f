// A reader program that behaves as a faulty parser would, chosen by the model's path
// (the name of a case of ModelReaderChildTest.cpp): it sends its scene, refuses, crashes,
// hangs, runs out of memory, leaves without a word, tampers with its hand-over (its pipe
// is 3, its scene file 4), or checks what it was given and tries what its filter forbids.
#include "read/ModelReaderChild.h"
#include "scene/SceneData.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <new>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// Stands for the CAD libraries' out-of-memory failure, which the reader knows by name.
struct Standard_OutOfMemory
{
};

namespace
{

// The good ending. The checking cases below finish by returning this, so a scene with its one mesh
// reaching the caller shows that the check passed; error is left as it was.
bool OneTriangle(SceneData& scene, std::string&)
{
    SceneMesh mesh;
    mesh.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    mesh.normals.assign(9, 0.0f);
    mesh.triangles = {0, 1, 2};
    scene.meshes.push_back(mesh);
    scene.nodes.resize(1);
    // The node refers to the mesh by its index in scene.meshes, so the mesh pushed above must be
    // number 0.
    scene.nodes[0].meshes = {0};
    return true;
}

// Descriptors open, besides the one opendir uses.
int OpenDescriptors()
{
    DIR* dir = ::opendir("/proc/self/fd");
    int count = -1; // "." and ".." and the folder's own descriptor are 3
    for (dirent* entry = ::readdir(dir); entry != nullptr; entry = ::readdir(dir))
    {
        ++count;
    }
    ::closedir(dir);
    // With 0 to 4 open the folder lists eight entries: ".", "..", those five and the one opendir
    // holds. Starting from -1, count reaches 7, and 7 - 2 gives 5.
    return count - 2;
}

[[noreturn]] void PauseForEver()
{
    // pause returns once a signal handler has run, so only the loop keeps the promise of
    // [[noreturn]].
    for (;;)
    {
        ::pause();
    }
}

void WriteToPipe(const std::uint8_t* bytes, std::size_t size)
{
    static_cast<void>(::write(3, bytes, size));
}

using Fault = bool (*)(SceneData& scene, std::string& error);

// Maps a case's name to its behaviour. The lambdas capture nothing, which lets them convert to the
// plain function pointer Fault; those that never return a value spell out "-> bool", as they would
// otherwise be deduced void and not convert.
const std::map<std::string, Fault>& Faults()
{
    static const std::map<std::string, Fault> faults = {
        {"Scene", OneTriangle},
        {"ReaderRefuses",
         [](SceneData&, std::string& e)
         {
             e = "cannot load m.ply: bad header";
             return false;
         }},
        {"Crash",
         [](SceneData&, std::string&)
         {
             std::raise(SIGSEGV);
             return false;
         }},
        {"Abort",
         [](SceneData&, std::string&)
         {
             std::abort();
             return false;
         }},
        {"Hang", [](SceneData&, std::string&) -> bool { PauseForEver(); }},
        {"ThrowsBadAlloc", [](SceneData&, std::string&) -> bool { throw std::bad_alloc(); }},
        // A parser that catches its failed allocation and carries on still ends the read.
        {"CatchesBadAlloc",
         [](SceneData& s, std::string& e)
         {
             try
             {
                 // bad_array_new_length derives from bad_alloc, so the handler for std::exception
                 // swallows it. The case then hands over a complete scene, yet the test expects
                 // "ran out of memory": the result alone must not decide.
                 throw std::bad_array_new_length();
             }
             catch (const std::exception&)
             {
             }
             return OneTriangle(s, e);
         }},
        {"CatchesStandardOutOfMemory",
         [](SceneData& s, std::string& e)
         {
             try
             {
                 // This type has no std::exception base, so only the catch-all handler can swallow
                 // it.
                 throw Standard_OutOfMemory();
             }
             catch (...)
             {
             }
             return OneTriangle(s, e);
         }},
        {"CatchesItsOwnError",
         [](SceneData& s, std::string& e)
         {
             try
             {
                 // The counterpart of the two cases above: a swallowed error that is not about
                 // memory must leave the read successful.
                 throw std::runtime_error("bad chunk");
             }
             catch (const std::exception&)
             {
             }
             return OneTriangle(s, e);
         }},
        {"ThrowsItsOwnError",
         [](SceneData&, std::string&) -> bool { throw std::runtime_error("bad chunk"); }},
        {"ThrowsSomethingElse", [](SceneData&, std::string&) -> bool { throw 7; }},
        {"LeavesSilently", [](SceneData&, std::string&) -> bool { ::_exit(3); }},
        {"ClaimsALengthItDidNotWrite",
         [](SceneData&, std::string&) -> bool
         {
             // Announces 100 bytes while nothing is put in the scene file.
             const std::uint8_t length[8] = {100};
             WriteToPipe(length, sizeof length);
             ::_exit(0);
         }},
        {"SendsMoreThanItsLength",
         [](SceneData&, std::string&) -> bool
         {
             // Eight bytes make up the length, here 0; the other four are the surplus that must be
             // noticed.
             const std::uint8_t bytes[12] = {};
             WriteToPipe(bytes, sizeof bytes);
             ::_exit(0);
         }},
        {"ClosesItsPipeAndCarriesOn",
         [](SceneData&, std::string&) -> bool
         {
             ::close(3);
             // The other end sees the pipe close while this process lives on. The test expects
             // signal 9, so the reader has to be killed rather than waited for.
             PauseForEver();
         }},
        // A process of its own keeps the scene file mapped for writing after
        // the reader has left: the file cannot be sealed, so it is not read.
        {"LeavesItsSceneMappedForWriting",
         [](SceneData&, std::string&) -> bool
         {
             // The file needs a size first, so that the mapping has a page behind it.
             static_cast<void>(::ftruncate(4, 4096));
             static_cast<void>(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, 4, 0));
             // The child inherits the shared mapping and outlives its parent. It closes its copy
             // of the pipe, which would otherwise stay open after the reader has left, and the
             // alarm's default action ends it after 10 seconds.
             if (::fork() == 0)
             {
                 ::close(3);
                 ::alarm(10);
                 PauseForEver();
             }
             // Low byte first this is 0 + 16 * 256 = 4096, the size set above, so the length is
             // not what gets the scene refused.
             const std::uint8_t length[8] = {0, 16};
             WriteToPipe(length, sizeof length);
             ::_exit(0);
         }},
        {"SeesOnlyItsDescriptors",
         [](SceneData& s, std::string& e)
         {
             // Standard input, output and error, the pipe and the scene file. The test holds a
             // further descriptor open on purpose; inheriting it would give 6.
             if (OpenDescriptors() != 5)
             {
                 e = "descriptors " + std::to_string(OpenDescriptors());
                 return false;
             }
             return OneTriangle(s, e);
         }},
        {"RunsUnderLimits",
         [](SceneData& s, std::string& e)
         {
             struct rlimit cpu, core;
             ::getrlimit(RLIMIT_CPU, &cpu);
             ::getrlimit(RLIMIT_CORE, &core);
             // Any finite processor time passes, but core dumps must be off entirely.
             if (cpu.rlim_cur == RLIM_INFINITY || core.rlim_cur != 0)
             {
                 e = "no limits";
                 return false;
             }
             return OneTriangle(s, e);
         }},
        {"FilterIsOn",
         [](SceneData& s, std::string& e)
         {
             std::ifstream status("/proc/self/status");
             std::string line;
             // rfind from position 0 matches only at the start of a line, and the colon keeps
             // longer field names from matching.
             while (std::getline(status, line) && line.rfind("Seccomp:", 0) != 0)
             {
             }
             // Mode 2 means a filter is in force; 0 is none and 1 is strict mode.
             if (line.find('2') == std::string::npos)
             {
                 e = "no filter: " + line;
                 return false;
             }
             return OneTriangle(s, e);
         }},
        {"SocketRefused",
         [](SceneData& s, std::string& e)
         {
             // errno is looked at only when the call failed, and another reason than EACCES also
             // fails the case.
             if (::socket(AF_INET, SOCK_STREAM, 0) >= 0 || errno != EACCES)
             {
                 e = "a socket was made";
                 return false;
             }
             return OneTriangle(s, e);
         }},
        {"Exec",
         [](SceneData&, std::string&)
         {
             char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
             ::execv("/bin/true", argv);
             // Reached only if execv failed and the process still runs. Error stays empty then, so
             // the "was stopped" the test looks for is missing; the three cases below rely on the
             // same.
             return false;
         }},
        {"NewProcess",
         [](SceneData&, std::string&)
         {
             static_cast<void>(::fork());
             return false;
         }},
        {"WritesAFile",
         [](SceneData&, std::string&)
         {
             // The test also checks that this path does not exist afterwards.
             static_cast<void>(::open("/tmp/voxelize-reader-wrote", O_WRONLY | O_CREAT, 0600));
             return false;
         }},
        {"Ptrace",
         [](SceneData&, std::string&)
         {
             static_cast<void>(::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr));
             return false;
         }},
        {"Greedy",
         [](SceneData&, std::string&)
         {
             // The size_t operand keeps the shift from overflowing an int.
             std::vector<char> block(std::size_t{2} << 30, 1); // 2 GiB under a 1 GiB limit
             // The elements are 1, so this is false: were the allocation to succeed, the read
             // would still fail, but without the out-of-memory message.
             return block[12345] == 0;
         }},
    };
    return faults;
}

} // namespace

int main(int argc, char** argv)
{
    ServeModelRead(argc, argv,
                   [](const std::string& path, const std::vector<std::string>&, SceneData& scene,
                      Progress&, std::string& error)
                   {
                       // The model's path is only a key here; no file of that name is opened.
                       const auto fault = Faults().find(path);
                       if (fault == Faults().end())
                       {
                           error = "no such case: " + path;
                           return false;
                       }
                       // What a case throws is not caught here but passes on to ServeModelRead.
                       return fault->second(scene, error);
                   });
}
