// The short summary printed after a run or by "voxelize info": one aligned
// "label  value" line per item, labels padded to one column. The same items
// go into the JSON summary (JsonSummary.h).
#pragma once

#include "QELMathPointf.h"
#include "clash/ClashReport.h"
#include "scene/SceneData.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct VoxelResult;

struct SummaryTimes
{
    std::vector<std::pair<std::string, double>> phases; // name, milliseconds
    std::string voxelPass;                              // which voxel pass ran; empty for "info"
};

struct SummaryOutputs
{
    std::vector<std::pair<std::string, std::uint64_t>> files; // path, bytes
};

// What a voxelising run knows beyond its container: the model as measured and
// how its triangles fared. "voxelize info" has none of it (fromModel false).
struct RunFacts
{
    bool fromModel = false;
    QELMathPointf modelMin, modelMax; // millimetres, after --scale
    float scale = 1.0f;
    std::string units;            // how model units became millimetres, for people
    std::string declaredUnit;     // the unit the model file declared; empty when none
    bool scaleGiven = false;      // --scale decided, whatever the file declared
    bool levelsByDefault = false; // the default size gave too few levels
    bool levelsForMemory = false; // the default size needed more than the memory limit
    std::uint64_t trianglesNonFinite = 0;
    // Triangles the tree placed in no cell, once the voxel pass reports them.
    bool knowsTrianglesWithoutCell = false;
    std::uint64_t trianglesWithoutCell = 0;
    std::string readerLines; // summary lines about what the model reader found
    SceneFacts reader;       // the same facts, for the JSON summary
    // The volume the model encloses, measured by a filled run: its B-rep solids' mass
    // properties for a STEP or IGES file that has solids, else its triangles' signed volume.
    bool knowsModelVolume = false;
    double modelVolume = 0.0;
    bool modelVolumeOfSolids = false;
    ClashReport clash; // present in a --clash run
};

// One "  label  value" line in the summary's column.
std::string SummaryLine(const char* label, const std::string& value);

// A name read from a file as text that cannot move the terminal or forge a line: each
// control byte as \xNN.
std::string Printable(const std::string& name);

// The finest cells' count and their total volume in cubic millimetres.
std::uint64_t FinestCellCount(const VoxelResult& result);
double OccupiedVolume(const VoxelResult& result);
// Surface and interior finest cells together, and their volume in cubic millimetres.
double SolidCellCount(const VoxelResult& result);
double SolidVolume(const VoxelResult& result);

std::string FormatSummary(const VoxelResult& result, const SummaryTimes& times,
                          const SummaryOutputs& outputs, const RunFacts& facts);
