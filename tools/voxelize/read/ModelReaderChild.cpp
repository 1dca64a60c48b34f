// The reader runs in a sealed child (base/SealedChild.h) and sends its scene, or its
// refusal, in the checked byte form of SceneWire.h.
#include "read/ModelReaderChild.h"

#include "base/Progress.h"
#include "base/SealedChild.h"
#include "read/SceneWire.h"
#include "scene/SceneData.h"

#include <exception>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

std::uint64_t DefaultAddressSpace()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
    {
        return 0;
    }
    return static_cast<std::uint64_t>(pages) / 4 * 3 * static_cast<std::uint64_t>(pageSize);
}

// Whether the whole message, the scene or the reader's error, is in the file. Running
// out of memory leaves through the child's own exit status.
bool ReadIntoSceneFile(const std::string& path, const ModelReadFunction& read, Progress& progress,
                       MessageSink& sink)
{
    try
    {
        SceneData scene;
        std::string error;
        if (read(scene, progress, error))
        {
            return EncodeSceneWire(scene, sink);
        }
        const std::vector<std::uint8_t> bytes = EncodeSceneWireError(error);
        return sink.Put(bytes.data(), bytes.size());
    }
    catch (const std::bad_alloc&)
    {
        throw;
    }
    catch (const std::exception& e)
    {
        const std::vector<std::uint8_t> bytes =
            EncodeSceneWireError("cannot read " + path + ": " + e.what());
        return sink.Written() == 0 && sink.Put(bytes.data(), bytes.size());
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
    ChildLimits child;
    child.seconds = limits.seconds;
    child.addressSpaceBytes =
        limits.addressSpaceBytes != 0 ? limits.addressSpaceBytes : DefaultAddressSpace();
    // Standard error stays only for the progress bar, which draws only on a terminal.
    child.keepStandardError = progress.IsEnabled();
    Decoding decoding;
    const ChildOutcome outcome = RunSealedChild(
        [&](MessageSink& sink) { return ReadIntoSceneFile(path, read, progress, sink); },
        [&](const std::uint8_t* bytes, std::size_t size) {
            decoding.decoded =
                DecodeSceneWire(bytes, size, scene, decoding.error, decoding.readerFailed);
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
    if (outcome.fate != ChildFate::kSent)
    {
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
