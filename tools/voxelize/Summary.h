// The short summary printed after a run or by "voxelize info": one aligned
// "label  value" line per item, labels padded to one column.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct VoxelResult;

struct SummaryTimes
{
    std::vector<std::pair<std::string, double>> phases; // name, milliseconds
};

struct SummaryOutputs
{
    std::vector<std::pair<std::string, std::uint64_t>> files; // path, bytes
};

std::string FormatSummary(const VoxelResult& result, const SummaryTimes& times,
                          const SummaryOutputs& outputs);
