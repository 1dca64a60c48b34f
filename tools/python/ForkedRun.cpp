// The child answers with one byte, the RunError of its run, then the container's bytes or
// the tool's line.
#include "ForkedRun.h"

#include "base/Failure.h"
#include "base/Progress.h"
#include "base/SealedChild.h"
#include "pass/MemoryGuard.h"

#include <new>

namespace
{

// The run in the child, its answer in `run`.
void RunInChild(const VoxeliseRequest& request, const SourceMaker& make, ForkedRun& run)
{
    SceneSource source;
    bool loaded = false;
    bool refused = false;
    // Only a Failure is turned into an answer here; std::bad_alloc passes through to SendRun,
    // which answers it with a fresh, empty run.
    try
    {
        make(source);
        Progress progress(false);
        VoxelisePipeline pipeline(request, source, progress);
        try
        {
            pipeline.Run();
        }
        catch (const Failure&)
        {
            // The pipeline is destroyed as the exception leaves the outer try block, so its state
            // has to be read here, before the rethrow.
            loaded = pipeline.SceneLoaded();
            refused = pipeline.MemoryRefused();
            throw;
        }
        pipeline.Serialize(run.bytes);
    }
    catch (const Failure& failure)
    {
        const bool fileFailed = source.kind == SceneSource::Kind::kFile && !loaded;
        // A memory refusal outranks the other kinds, even when the source is a file that had not
        // been loaded.
        run.error = refused ? RunError::kMemory : fileFailed ? RunError::kFile : RunError::kValue;
        run.message = failure.what();
    }
}

bool SendRun(const VoxeliseRequest& request, const SourceMaker& make, MessageSink& sink)
{
    ForkedRun run;
    try
    {
        RunInChild(request, make, run);
    }
    catch (const std::bad_alloc&)
    {
        run = ForkedRun(); // gives its memory back for the line
        run.error = RunError::kMemory;
        run.message = OutOfMemoryMessage();
    }
    // This byte goes first because ReceiveRun picks the meaning of the rest by it: container bytes
    // after kNone, a message after the others. If it cannot be sent, the rest is not tried.
    const auto kind = static_cast<std::uint8_t>(run.error);
    const bool sent = sink.Put(&kind, 1);
    if (run.error == RunError::kNone)
    {
        return sent && sink.Put(run.bytes.data(), run.bytes.size());
    }
    return sent &&
           sink.Put(reinterpret_cast<const std::uint8_t*>(run.message.data()), run.message.size());
}

void ReceiveRun(const std::uint8_t* bytes, std::size_t size, ForkedRun& run)
{
    // Checked before the cast, so the enum never holds a value outside its list. kProcess lies
    // above kMemory and is refused too: only the parent reports that kind.
    if (bytes[0] > static_cast<std::uint8_t>(RunError::kMemory))
    {
        run.error = RunError::kProcess;
        run.message = "the voxeliser process sent a damaged answer";
        return;
    }
    run.error = static_cast<RunError>(bytes[0]);
    if (run.error == RunError::kNone)
    {
        run.bytes.assign(bytes + 1, bytes + size);
    }
    else
    {
        // The kind byte is not part of the text, so a 41-byte answer carries a 40-byte message.
        run.message.assign(reinterpret_cast<const char*>(bytes + 1), size - 1);
    }
}

} // namespace

ForkedRun RunPipelineForked(const VoxeliseRequest& request, const SourceMaker& make)
{
    ChildLimits limits;              // no deadline: a run takes what it takes
    limits.keepStandardError = true; // the pipeline's notes and warnings, as in the tool
    ForkedRun run;
    // The first callback runs in the child and writes the answer; the second runs in the parent,
    // so it is the parent's `run` that gets filled.
    const ChildOutcome outcome = RunSealedChild(
        [&](MessageSink& sink) { return SendRun(request, make, sink); },
        [&](const std::uint8_t* bytes, std::size_t size) { ReceiveRun(bytes, size, run); }, limits);
    switch (outcome.fate)
    {
    // ReceiveRun has already filled `run`. An answer that arrived may still carry the run's own
    // error, which is kept as it is.
    case ChildFate::kSent:
        break;
    case ChildFate::kOutOfMemory:
        run.error = RunError::kMemory;
        run.message = OutOfMemoryMessage();
        break;
    case ChildFate::kCannotStart:
        run.error = RunError::kProcess;
        run.message =
            "cannot start the voxeliser process: " + DescribeChildFate(outcome, limits, "");
        break;
    // The remaining fates mean the child started but gave no complete answer, so they count as
    // process failures and not as the caller's.
    default:
        run.error = RunError::kProcess;
        run.message = "the voxeliser process " + DescribeChildFate(outcome, limits, "container");
        break;
    }
    return run;
}
