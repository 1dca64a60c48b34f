// The exports, in one table: each kind, whether it is made from the cells of
// one level, and its writer, all of one signature. BuildExports makes every export a
// run asks for in memory; the output set writes them with the container.
#pragma once

#include "base/PendingFile.h"
#include "export/UpAxis.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

class Progress;
struct CellSet;
struct ClashReport;
struct VoxelResult;

// In the order the command line lists them.
enum class ExportKind
{
    kDump,
    kPly,
    kVox,
    kPng,
    kHtml,
    kVdb,
    kNvdb,
    kOctomap,
    kGlb,
    kBinvox,
};
constexpr std::size_t kExportKindCount = 10;

// What a run asks of the exports: a path for each kind it wants (empty: not wanted) and
// the settings some of them take.
struct ExportRequest
{
    std::array<std::string, kExportKindCount> paths;
    int pngSize = 800;
    char up = 0;              // 'y' or 'z'; 0: from the recorded model file's format
    std::string view = "iso"; // the picture's named view
    int level = 0;            // the depth of the exported cells; 0: the finest
    std::string pngColour;    // "file" or "normal"; empty: the file's where the result has them
    const ClashReport* clash = nullptr; // a live --clash run's, which the viewer page lists

    std::string& Path(ExportKind kind) { return paths[static_cast<std::size_t>(kind)]; }
    const std::string& Path(ExportKind kind) const { return paths[static_cast<std::size_t>(kind)]; }
};

// What every writer is given: the result, the cells of the chosen level (null for the
// kinds that take the whole result), the up axis and the request.
struct ExportInput
{
    const VoxelResult& result;
    const CellSet* cells;
    UpAxis up;
    const ExportRequest& request;
    Progress* progress; // the exports' bar, for a writer that takes long
};

using ExportWriter = bool (*)(const ExportInput& input, std::vector<unsigned char>& bytes,
                              std::string& error);

struct ExportKindRow
{
    ExportKind kind;
    const char* extension; // the usual file name ending, ".ply"
    bool fromCells;        // made from the cells of one level
    ExportWriter write;
};

const std::array<ExportKindRow, kExportKindCount>& ExportKindTable();

// The kind whose usual ending is `extension` (lower case, with its dot); false for none.
[[nodiscard]] bool ExportKindOfExtension(const std::string& extension, ExportKind& kind);

// Builds every export `request` names, advancing `progress` by one per export; false with
// a one-line `error` for one that cannot be made.
[[nodiscard]] bool BuildExports(const ExportRequest& request, const VoxelResult& result,
                                Progress& progress, std::vector<PendingFile>& files,
                                std::string& error);
