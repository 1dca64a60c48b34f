// The runs of one command line: one per input (the built-in sample when there
// is none), each with its own outputs. Output names may hold "{}", replaced by
// the input's name: its stem with one input; with several, its path relative
// to the inputs' common folder without the extension (with it where two inputs
// would otherwise share a name), so two "scene.gltf" in different folders give
// "a/scene.hxb" and "b/scene.hxb". With several inputs every output name must
// hold "{}" and the container defaults to "{}.hxb". --outdir prefixes every
// relative name.
#pragma once

#include "cli/ToolOptions.h"

#include <string>
#include <vector>

struct PlannedRun
{
    ToolOptions options;              // `input` and every output name resolved
    std::vector<std::string> folders; // to make before writing, outer first
};

// False with a one-line `error` when an input is given twice, an output name of
// several inputs lacks "{}", or one run's output would be another's input or
// output.
[[nodiscard]] bool PlanRuns(const ToolOptions& options, std::vector<PlannedRun>& runs,
                            std::string& error);

// The name each input's outputs take the place of "{}" with.
std::vector<std::string> InputKeys(const std::vector<std::string>& inputs);

// Makes the folders in order; an existing one is fine.
[[nodiscard]] bool MakeFolders(const std::vector<std::string>& folders, std::string& error);
