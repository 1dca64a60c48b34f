// Model files are parsed by third-party code that we cannot trust with hostile
// input, so the parse runs in a process of its own: the reader program
// (voxelize-reader, found by ReaderProgramPath in host/ToolModules.h), started
// afresh with posix_spawn, so that it shares no thread, lock, descriptor or memory
// with the tool. It gets its pipe and its scene file at fixed descriptors, the
// model's path and the read's options as arguments; it limits its own address
// space, file size and CPU time, sets up a system-call filter that lets it do
// little but parse (ReaderFilter.h), and is killed when it overruns its time. It
// sends its scene back in the checked byte form of SceneWire.h, through a memory
// file that we seal before reading; a crash, signal, limit or timeout becomes one
// line. A failed allocation anywhere in it ends the read as out of memory, even one
// its parser catches and works around (reader/OutOfMemoryThrows.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Progress;
struct SceneData;

// Fills the scene or sets a one-line error naming the file.
using ModelReadFunction =
    std::function<bool(SceneData& scene, Progress& progress, std::string& error)>;

struct ReaderLimits
{
    double seconds = 600.0; // wall clock; CPU time is held to this per core
    // Memory the reader may take beyond what it holds as it starts (the run's
    // --max-memory); 0 = the default limit of base/MemorySize.h.
    std::uint64_t memoryBytes = 0;
    bool confine = true;              // the system-call filter of ReaderFilter.h
    bool unconfinedIfRefused = false; // read on without it where the kernel refuses it
    unsigned int workers = 1;         // threads our side's copy of the scene may use
};

// Runs the reader program `program` (an absolute path) on `path`, handing it `arguments`
// of its own after the ones every reader takes. False with a one-line `error` (naming the
// file) for the reader's own refusal, a crash, a limit or a damaged hand-over.
[[nodiscard]] bool ReadModelIsolated(const std::string& program, const std::string& path,
                                     const std::vector<std::string>& arguments,
                                     const ReaderLimits& limits, Progress& progress,
                                     SceneData& scene, std::string& error);

// What a reader program reads `path` with, given its own arguments.
using ReaderProgramRead =
    std::function<bool(const std::string& path, const std::vector<std::string>& arguments,
                       SceneData& scene, Progress& progress, std::string& error)>;

// A reader program's main: takes its arguments as ReadModelIsolated gave them, confines
// itself, runs `read` and hands its scene, or its refusal, over; never returns.
[[noreturn]] void ServeModelRead(int argc, char** argv, const ReaderProgramRead& read);
