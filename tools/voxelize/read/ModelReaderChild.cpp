// The tool's side starts the reader program with the common arguments first (the parent's
// id, the limits, the flags, the path); the program's side reads them back, confines
// itself, reads and sends its scene, or its refusal, in the checked form of SceneWire.h.
#include "read/ModelReaderChild.h"

#include "base/MemorySize.h"
#include "base/Progress.h"
#include "base/SealedChild.h"
#include "read/ReaderFilter.h"
#include "read/SceneWire.h"
#include "scene/SceneData.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// The program's arguments before its own: its parent's id, the seconds, the memory
// bytes, the flags and the path.
constexpr int kCommonArguments = 5;

std::string ExactText(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

// The request as the program is told it.
struct ReaderCall
{
    long parent = 0;
    ReaderLimits limits;
    bool progress = false;
    std::string path;
    std::vector<std::string> arguments;
};

bool ParseCall(int argc, char** argv, ReaderCall& call)
{
    if (argc < 1 + kCommonArguments)
    {
        return false;
    }
    call.parent = std::strtol(argv[1], nullptr, 10);
    call.limits.seconds = std::strtod(argv[2], nullptr);
    call.limits.memoryBytes = std::strtoull(argv[3], nullptr, 10);
    const std::string flags = argv[4];
    call.limits.confine = flags.find('c') != std::string::npos;
    call.limits.unconfinedIfRefused = flags.find('u') != std::string::npos;
    call.progress = flags.find('p') != std::string::npos;
    call.path = argv[5];
    call.arguments.assign(argv + 1 + kCommonArguments, argv + argc);
    return true;
}

bool SendError(const std::string& error, MessageSink& sink)
{
    const std::vector<std::uint8_t> bytes = EncodeSceneWireError(error);
    return sink.Put(bytes.data(), bytes.size());
}

// Whether the whole message, the scene or the reader's error, is in the file. Running
// out of memory leaves through the child's own exit status.
bool ReadIntoSceneFile(const ReaderCall& call, const ReaderProgramRead& read, Progress& progress,
                       MessageSink& sink)
{
    const std::string& path = call.path;
    if (call.limits.confine && !ConfineReader(kChildWireFd, kChildMessageFd))
    {
        const int code = errno;
        if (code == ENOMEM)
        { // not the kernel's refusal: building the filter ran out of memory
            throw std::bad_alloc();
        }
        if (!call.limits.unconfinedIfRefused)
        {
            return SendError("cannot read " + path +
                                 ": the kernel refuses the model reader's system-call filter (" +
                                 std::strerror(code) + "); --unconfined-reader reads without it",
                             sink);
        }
    }
    try
    {
        SceneData scene;
        std::string error;
        if (read(path, call.arguments, scene, progress, error))
        {
            return EncodeSceneWire(scene, sink);
        }
        return SendError(error, sink);
    }
    catch (const std::bad_alloc&)
    {
        throw;
    }
    catch (const std::exception& e)
    {
        return sink.Written() == 0 && SendError("cannot read " + path + ": " + e.what(), sink);
    }
}

// The child's message as decoded.
struct Decoding
{
    bool decoded = false;
    bool readerFailed = false;
    std::string error;
};

// The reader's command line: its parent, its limits, its flags, the model and the run's own
// arguments.
std::vector<std::string> ReaderArgv(const std::string& program, const std::string& path,
                                    const std::vector<std::string>& arguments,
                                    const ReaderLimits& limits, std::uint64_t memory,
                                    bool drawsProgress)
{
    std::string flags = "-";
    flags += limits.confine ? "c" : "";
    flags += limits.unconfinedIfRefused ? "u" : "";
    flags += drawsProgress ? "p" : "";
    std::vector<std::string> argv = {program,
                                     std::to_string(static_cast<long>(::getpid())),
                                     ExactText(limits.seconds),
                                     std::to_string(memory),
                                     flags,
                                     path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

} // namespace

void ServeModelRead(int argc, char** argv, const ReaderProgramRead& read)
{
    ReaderCall call;
    if (!ParseCall(argc, argv, call))
    {
        std::fprintf(stderr, "%s: not to be run by hand: the model reader of voxelize\n",
                     argc > 0 ? argv[0] : "voxelize-reader");
        std::exit(2);
    }
    ChildLimits limits;
    limits.seconds = call.limits.seconds;
    // What the program holds now is its own code and libraries; the limit is above it.
    limits.addressSpaceBytes =
        call.limits.memoryBytes == 0 ? 0 : ProcessStatusBytes("VmSize") + call.limits.memoryBytes;
    Progress progress(call.progress);
    ServeSealedWork([&](MessageSink& sink)
                    { return ReadIntoSceneFile(call, read, progress, sink); },
                    limits, call.parent);
}

bool ReadModelIsolated(const std::string& program, const std::string& path,
                       const std::vector<std::string>& arguments, const ReaderLimits& limits,
                       Progress& progress, SceneData& scene, std::string& error)
{
    const std::uint64_t memory =
        limits.memoryBytes != 0 ? limits.memoryBytes : DefaultMemoryLimit();
    ChildLimits child;
    child.seconds = limits.seconds;
    // Standard error stays only for the progress bar, which draws only on a terminal.
    child.keepStandardError = progress.IsEnabled();
    Decoding decoding;
    const ChildOutcome outcome = RunSealedProgram(
        ReaderArgv(program, path, arguments, limits, memory, progress.IsEnabled()),
        [&](const std::uint8_t* bytes, std::size_t size)
        {
            decoding.decoded = DecodeSceneWire(bytes, size, scene, decoding.error,
                                               decoding.readerFailed, limits.workers);
        },
        child);
    if (outcome.fate == ChildFate::kCannotStart)
    {
        error = "cannot start the model reader " + program + ": " +
                DescribeChildFate(outcome, child, "scene");
        return false;
    }
    progress.End(); // the child's bar may be left on the line
    if (!outcome.exitedCleanly)
    {
        scene = SceneData();
    }
    const std::string prefix = "cannot read " + path + ": the model reader ";
    switch (outcome.fate)
    {
    case ChildFate::kSent:
        break;
    case ChildFate::kCrashed:
        error = prefix + (outcome.code == SIGSYS
                              ? std::string("was stopped: it tried a system call it may not make")
                              : DescribeChildFate(outcome, child, "scene"));
        return false;
    case ChildFate::kOutOfMemory:
        error = prefix + "ran out of memory (limit " + FormatMemorySize(memory) + ")";
        return false;
    default:
        error = prefix + DescribeChildFate(outcome, child, "scene");
        return false;
    }
    if (!decoding.decoded)
    {
        error = decoding.readerFailed ? decoding.error
                                      : prefix + "sent a damaged scene: " + decoding.error;
        return false;
    }
    return true;
}
