// Model files are parsed by third-party code that we cannot trust with hostile
// input, so the parse runs in a child process of the tool: limited address
// space, file size and CPU time, no descriptors but its pipe, its scene file
// and standard error, a system-call filter that lets it do little but parse
// (ReaderFilter.h), killed when it overruns its time. It sends its scene
// back in the checked byte form of SceneWire.h, through a memory file that we
// seal before reading; a crash, signal, limit or timeout becomes one line.
//
// The child is a plain fork (no exec): it inherits the parsed options and runs
// the reader function it is given, then leaves through _exit so nothing of the
// parent's (buffers, temporaries) is flushed or removed twice.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class Progress;
struct SceneData;

// Fills the scene or sets a one-line error naming the file; runs in the child.
using ModelReadFunction =
    std::function<bool(SceneData& scene, Progress& progress, std::string& error)>;

struct ReaderLimits
{
    double seconds = 600.0; // wall clock; CPU time is held to this per core
    // Memory the reader may take beyond what the tool holds (the run's --max-memory);
    // 0 = the default limit of base/MemorySize.h.
    std::uint64_t memoryBytes = 0;
    bool confine = true;              // the system-call filter of ReaderFilter.h
    bool unconfinedIfRefused = false; // read on without it where the kernel refuses it
    unsigned int workers = 1;         // threads our side's copy of the scene may use
};

// Runs `read` on `path` in the child. False with a one-line `error` (naming
// the file) for the reader's own refusal, a crash, a limit or a damaged
// hand-over.
[[nodiscard]] bool ReadModelIsolated(const std::string& path, const ModelReadFunction& read,
                                     const ReaderLimits& limits, Progress& progress,
                                     SceneData& scene, std::string& error);
