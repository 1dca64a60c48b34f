// The reader runs in a sealed child (base/SealedChild.h) under its system-call filter and
// sends its scene, or its refusal, in the checked byte form of SceneWire.h.
#include "read/ModelReaderChild.h"

#include "base/MemorySize.h"
#include "base/Progress.h"
#include "base/SealedChild.h"
#include "read/ReaderFilter.h"
#include "read/SceneWire.h"
#include "scene/SceneData.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace
{

bool SendError(const std::string& error, MessageSink& sink)
{
    const std::vector<std::uint8_t> bytes = EncodeSceneWireError(error);
    return sink.Put(bytes.data(), bytes.size());
}

// Whether the whole message, the scene or the reader's error, is in the file. Running
// out of memory leaves through the child's own exit status.
bool ReadIntoSceneFile(const std::string& path, const ModelReadFunction& read,
                       const ReaderLimits& limits, Progress& progress, MessageSink& sink)
{
    if (limits.confine && !ConfineReader(kChildWireFd, kChildMessageFd))
    {
        const int code = errno;
        if (code == ENOMEM)
        { // not the kernel's refusal: building the filter ran out of memory
            throw std::bad_alloc();
        }
        if (!limits.unconfinedIfRefused)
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
        if (read(scene, progress, error))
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

} // namespace

bool ReadModelIsolated(const std::string& path, const ModelReadFunction& read,
                       const ReaderLimits& limits, Progress& progress, SceneData& scene,
                       std::string& error)
{
    // The child starts with all of this process's address space.
    const std::uint64_t memory =
        limits.memoryBytes != 0 ? limits.memoryBytes : DefaultMemoryLimit();
    ChildLimits child;
    child.seconds = limits.seconds;
    child.addressSpaceBytes = memory == 0 ? 0 : ProcessStatusBytes("VmSize") + memory;
    // Standard error stays only for the progress bar, which draws only on a terminal.
    child.keepStandardError = progress.IsEnabled();
    Decoding decoding;
    const ChildOutcome outcome = RunSealedChild(
        [&](MessageSink& sink) { return ReadIntoSceneFile(path, read, limits, progress, sink); },
        [&](const std::uint8_t* bytes, std::size_t size)
        {
            decoding.decoded = DecodeSceneWire(bytes, size, scene, decoding.error,
                                               decoding.readerFailed, limits.workers);
        },
        child);
    if (outcome.fate == ChildFate::kCannotStart)
    {
        error = "cannot start the model reader: " + DescribeChildFate(outcome, child, "scene");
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
