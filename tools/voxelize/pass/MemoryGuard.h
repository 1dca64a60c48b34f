// The memory guard of a run: a
// lower bound of what the voxel pass needs, checked before it starts, and a
// data-segment limit (RLIMIT_DATA, which covers malloc's heap and its large
// mappings) set just before it, so that allocation really fails past the limit
// and the library's out-of-memory state is reached instead of the machine's.
#pragma once

#include "base/MemorySize.h"

#include <cstdint>
#include <string>

struct ModelSurvey;

// What a pass really takes, measured beside the estimate on a large cube and on large
// triangles at 10 to 12 levels: 2.4 to 2.5 times; sizing by default keeps this margin.
constexpr unsigned int kPassToEstimate = 3;

// The bytes left under `limit` beside what the process already holds.
std::uint64_t MemoryRoom(std::uint64_t limit);

// A lower bound of the bytes the voxel pass needs on cells of side `leafSide`:
// every triangle touches at least its area over a cell's largest section
// (sqrt 2 leafSide^2) and at least its longest edge over a cell's diagonal,
// the model's box holds at most its finest cell count, and each finest cell
// takes kBytesPerCell or more of the tree's tables. With `attributes`, also what the
// cells' attributes hold: the kept triangles and every cell's key and list entries.
std::uint64_t EstimateVoxelMemory(const ModelSurvey& survey, const float extents[3], float leafSide,
                                  bool attributes);

// Refuses, with the estimate, a pass that cannot fit in `limit` beside what
// the process already holds; otherwise limits the data segment to `limit`.
// `levels` names the pass in later messages; `attributes` says the estimate counts them.
[[nodiscard]] bool GuardVoxelPass(std::uint64_t limit, std::uint64_t estimate, unsigned levels,
                                  bool attributes, std::string& error);

// Refuses, in one line, an export that would list `cells` cells of `bytesPerCell` each in
// more than the memory left under the run's limit: the guard's, or the default limit where
// no pass set one (a container read back). `what` names the export's cells.
[[nodiscard]] bool GuardCellExpansion(double cells, double bytesPerCell, const std::string& what,
                                      std::string& error);

// The one line for a run that ran out of memory: with the level and the limit
// once the guard is set, plain "out of memory" before. The second form is
// kept ready in a fixed buffer, for when not even the message can be made.
std::string OutOfMemoryMessage();
const char* OutOfMemoryLine();
