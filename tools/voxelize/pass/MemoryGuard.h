// The memory guard of a run: the default limit (three quarters of the
// machine's physical memory), sizes as users write them ("512M", "4G"), a
// lower bound of what the voxel pass needs, checked before it starts, and a
// data-segment limit (RLIMIT_DATA, which covers malloc's heap and its large
// mappings) set just before it, so that allocation really fails past the limit
// and the library's out-of-memory state is reached instead of the machine's.
#pragma once

#include <cstdint>
#include <string>

struct ModelSurvey;

// Zero when the machine does not say.
std::uint64_t DefaultMemoryLimit();
// Bytes, or a number with K, M, G or T (powers of 1024, an optional "B" or
// "iB" after them, any case); false for anything else, zero included.
[[nodiscard]] bool ParseMemorySize(const std::string& text, std::uint64_t& bytes);
std::string FormatMemorySize(std::uint64_t bytes);

// A lower bound of the bytes the voxel pass needs on cells of side `leafSide`:
// every triangle touches at least its area over a cell's largest section
// (sqrt 2 leafSide^2) and at least its longest edge over a cell's diagonal,
// the model's box holds at most its finest cell count, and each finest cell
// takes kBytesPerCell or more of the tree's tables.
std::uint64_t EstimateVoxelMemory(const ModelSurvey& survey, const float extents[3],
                                  float leafSide);

// Refuses, with the estimate, a pass that cannot fit in `limit` beside what
// the process already holds; otherwise limits the data segment to `limit`.
// `levels` names the pass in later messages.
[[nodiscard]] bool GuardVoxelPass(std::uint64_t limit, std::uint64_t estimate, unsigned levels,
                                  std::string& error);

// The one line for a run that ran out of memory: with the level and the limit
// once the guard is set, plain "out of memory" before. The second form is
// kept ready in a fixed buffer, for when not even the message can be made.
std::string OutOfMemoryMessage();
const char* OutOfMemoryLine();
