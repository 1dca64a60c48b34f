// One voxelisation, from the scene to the container's bytes, in a sealed child process
// (base/SealedChild.h) forked from the interpreter. The library keeps process-wide values
// (the cell size, a colour counter every run advances), so the interpreter itself never
// runs it: each call then starts from the values a fresh tool starts from, and calls from
// several threads run at once, each in its own child.
#pragma once

#include "pipeline/VoxelisePipeline.h"

#include <functional>
#include <string>
#include <vector>

// What the call raises, by the failure's kind.
enum class RunError
{
    kNone,
    kValue,   // bad arguments or arrays, or the run could not be done
    kFile,    // the model file could not be read
    kMemory,  // the memory guard refused the run, or memory ran out
    kProcess, // the child could not start, or ended without its answer
};

struct ForkedRun
{
    RunError error = RunError::kNone;
    std::string message;              // the tool's line, when error is not kNone
    std::vector<unsigned char> bytes; // the container, as the tool saves it
};

// Fills the scene source in the child; a Failure there is a ValueError.
using SourceMaker = std::function<void(SceneSource& source)>;

// Runs `make` and the pipeline in the child and hands the container's bytes back.
ForkedRun RunPipelineForked(const VoxeliseRequest& request, const SourceMaker& make);
