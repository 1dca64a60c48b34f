// Command-line options of voxelize: one table of options drives the parser,
// the checks and the OPTIONS section of --help, so an option is added by
// adding its row (kToolOptions in ToolOptions.cpp). Every value is checked
// here, so the rest of the tool can trust it (positive finite sizes and
// scales, a level count in range, no value option given twice).
//
// Sizes are model millimetres after --scale; --size and --levels exclude each
// other since both fix the finest cell size.
#pragma once

#include "export/Exports.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum class OctreeKind
{
    kTree, // the level-table tree only, through the component
    kBox   // also the pointer-linked box, streamed into a child container
};

struct ToolOptions
{
    static constexpr int kMaxLevels = 20;
    static constexpr int kDefaultPngSize = 800;

    bool help = false;
    bool version = false;
    bool info = false;     // "voxelize info FILE": read a saved container back
    bool merge = false;    // "voxelize merge PART... -o ALL": join mergeable runs
    bool complete = false; // merge: refuse parts that leave out a partition
    bool quiet = false;
    bool fill = false;       // the interior of the surface, in a section of its own
    bool attributes = false; // the cells' parts and colours, in a section of their own
    bool json = false;       // the summary as one JSON object

    std::vector<std::string> inputs; // every model (or the container) on the line, in order
    std::string input;               // the one this run reads; empty = built-in sample
    std::string output;              // container file; empty = derived from the input's name
    std::string outdir;              // folder for every output given by a relative name
    float scale = 1.0f;
    bool hasScale = false; // --scale given: it overrides the file's declared unit
    bool hasSize = false;
    float sizeInMM = 0.0f;
    int levels = 0; // 0 = not asked for
    OctreeKind octree = OctreeKind::kTree;
    double readSeconds = 0.0;      // the model reader's time limit; 0 = by the file's size
    bool noIsolate = false;        // parse the model in the tool's own process
    bool unconfinedReader = false; // read on where the kernel refuses the reader's filter
    float deflectionInMM = 0.0f;   // CAD meshing; 0 = a quarter of the finest cell
    float angleInDegrees = 30.0f;
    std::uint64_t maxMemory = 0; // bytes; 0 = the default share of physical memory

    static constexpr int kMaxJobs = 1024;
    static constexpr int kMaxPartitionDepth = 10;
    int jobs = 0; // worker threads of the voxel pass; 0 = chosen from the model
    bool hasRoot = false;
    float rootCorner[3] = {0.0f, 0.0f, 0.0f}; // minimum corner of the root cube, mm
    float rootSide = 0.0f;
    bool hasPartition = false;
    bool clash = false; // the parts whose solids share cells, in the summaries
    unsigned int partitionDepth = 0;
    unsigned long long partitionNumber = 0;

    std::array<std::string, kExportKindCount> exportPaths; // by ExportKind; empty: not asked
    int pngSize = kDefaultPngSize;
    char up = 0;              // 'y' or 'z'; 0 = from the model file's format
    std::string view = "iso"; // one of the picture's named views
    int level = 0;            // depth of the exported cells; 0 = the finest
    std::string pngColour;    // "file" or "normal"; empty = file where the cells have colours
};

// Where an option means something; one given where it does not is refused.
enum OptionScope : unsigned
{
    kScopeVoxelise = 1u,                    // a run that voxelises a model
    kScopeInfo = 2u,                        // "voxelize info", which reads a saved container
    kScopeMerge = 4u,                       // "voxelize merge", which joins saved parts
    kScopeAll = kScopeVoxelise | kScopeInfo // the exports and the summary's form
};

// One row of the option table. `apply` checks the value and stores it; it is
// given the option's long name for its message and an empty value for a flag.
struct ToolOptionRow
{
    const char* name;      // "--size"
    const char* shortName; // "-o", or nullptr
    const char* value;     // the value's name in --help ("MM"), nullptr for a flag
    unsigned scope;        // OptionScope bits
    const char* help;      // one paragraph, wrapped by --help
    bool (*apply)(const std::string& name, const std::string& value, ToolOptions& options,
                  std::string& error);
    // The output file the option names, for what treats every output alike
    // (naming the outputs of several inputs); nullptr for other options.
    std::string* (*file)(ToolOptions& options) = nullptr;
    bool container = false; // the file is the container (-o)
};

// Every option, in the order --help lists them.
const std::vector<ToolOptionRow>& ToolOptionTable();

// Fills `options` from argv; false with a one-line `error` for anything wrong.
[[nodiscard]] bool ParseToolOptions(int argc, const char* const* argv, ToolOptions& options,
                                    std::string& error);

// The output file a row names in `options`; null for a row that names none.
const std::string* OutputFile(const ToolOptionRow& row, const ToolOptions& options);

// What the options ask of the exports.
ExportRequest ExportRequestOf(const ToolOptions& options);

// Every output file the options name, in the table's order, `container` for the
// container's row (left out when empty).
std::vector<std::string> OutputFiles(const ToolOptions& options, const std::string& container);

// The container name used when -o is not given: the input's stem plus ".hxb"
// in the current folder, "sample.hxb" for the built-in sample.
std::string DefaultOutputPath(const std::string& input);

// The stem DefaultOutputPath uses: the file name without its last extension.
std::string InputStem(const std::string& input);

// The man-style text printed by --help, its OPTIONS section made from the table.
std::string ToolHelpText();
