/*
 * Turns a finished voxelisation into the bytes of each export file a run asks for. BuildExports
 * goes through kExportKinds twice: first to count the wanted kinds and see whether one of them
 * needs cells, then to call each wanted row's writer. The writers read one shared ExportInput, so
 * the cells are extracted once, before the first writer runs. A writer adapts that input to its
 * format's own function and hands back bytes or an error line. Nothing reaches the disk here; the
 * results are collected as PendingFile entries.
 */
#include "export/Exports.h"

#include "base/Progress.h"
#include "export/BinvoxWriter.h"
#include "export/CellPaint.h"
#include "export/DumpWriter.h"
#include "export/GlbWriter.h"
#include "export/HtmlViewer.h"
#include "export/PlyWriter.h"
#include "export/PngWriter.h"
#include "export/VoxWriter.h"
#include "export/volume/NvdbWriter.h"
#include "host/ToolModules.h"
#include "pass/MemoryGuard.h"
#include "result/SolidCells.h"
#include "result/VoxelCells.h"
#include "result/VoxelResult.h"

namespace
{

// Where the cells are the finest and the run was filled, the exports show the solid; an
// unfilled run's bytes stay as they were.
bool ShowsSolid(const ExportInput& in)
{
    // Cells of 6 levels from a tree of 8 give false even in a filled run. `in.cells` is
    // dereferenced, so only writers whose row has `fromCells` set may get here.
    return in.result.interior.present && in.cells->nbLevels == in.cells->treeLevels;
}

std::vector<InteriorCube> SolidInterior(const ExportInput& in)
{
    // An empty list stands for a surface alone, so the writers pass the result on without asking
    // which case they have. The cubes are built anew at each call.
    return ShowsSolid(in) ? InteriorCubes(in.result.tree, in.result.interior)
                          : std::vector<InteriorCube>();
}

// The interior's finest cells that an export lists one by one, refused in one line where
// they would not fit in memory.
bool GuardInteriorCells(const ExportInput& in, double bytesPerCell, const char* what,
                        std::string& error)
{
    return !ShowsSolid(in) ||
           GuardCellExpansion(InteriorCellCount(in.result.interior), bytesPerCell, what, error);
}

// The cells' colours and parts, where the run has them.
bool Paint(const ExportInput& in, CellPaint& paint, std::string& error)
{
    return CellPaintOf(in.result.attributes, *in.cells, paint, error);
}

std::vector<unsigned char> Bytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

// Must not touch `in.cells`, which is null when no cell-made export is wanted.
bool WriteDump(const ExportInput& in, std::vector<unsigned char>& bytes, std::string&)
{
    bytes = Bytes(FormatDump(in.result));
    return true;
}

bool WriteHtml(const ExportInput& in, std::vector<unsigned char>& bytes, std::string&)
{
    bytes = Bytes(FormatHtmlViewer(in.result, in.up, in.request.clash));
    return true;
}

bool WritePly(const ExportInput& in, std::vector<unsigned char>& bytes, std::string& error)
{
    CellPaint paint;
    // The guard comes first so that too large an interior is refused before SolidInterior builds
    // its cubes.
    if (!GuardInteriorCells(in, static_cast<double>(kPlyInteriorBytes), "the PLY file's interior",
                            error) ||
        !Paint(in, paint, error))
    {
        return false;
    }
    const int level = in.request.level;
    // Level 6 of part.stl gives "level 6 cells of part.stl"; level 0 gives "finest cells of
    // part.stl".
    const std::string comment =
        (level > 0 ? "level " + std::to_string(level) + " cells of " : "finest cells of ") +
        in.result.inputName;
    bytes = FormatPly(*in.cells, in.result.tree, SolidInterior(in), comment, paint);
    return true;
}

bool WriteVox(const ExportInput& in, std::vector<unsigned char>& bytes, std::string& error)
{
    CellPaint paint;
    if (!GuardInteriorCells(in, static_cast<double>(kVoxBytesPerVoxel), "the .vox solid's interior",
                            error) ||
        !Paint(in, paint, error))
    {
        return false;
    }
    bytes = FormatVox(*in.cells, in.result.tree, SolidInterior(in), nullptr, paint);
    return true;
}

bool WritePng(const ExportInput& in, std::vector<unsigned char>& bytes, std::string& error)
{
    PictureOptions picture;
    picture.size = in.request.pngSize;
    picture.up = in.up;
    picture.view = in.request.view;
    picture.progress = in.progress;
    // ChoosePictureColours completes `picture` before FormatPng reads it; && keeps that order and
    // skips the drawing when the colours cannot be chosen.
    return ChoosePictureColours(in.result.attributes, in.cells->nbLevels, *in.cells,
                                in.request.pngColour, picture, error) &&
           FormatPng(*in.cells, picture, bytes, error);
}

bool WriteVdb(const ExportInput& in, std::vector<unsigned char>& bytes, std::string& error)
{
    CellPaint paint;
    return Paint(in, paint, error) &&
           FormatVdbInModule(*in.cells, in.result.tree, SolidInterior(in), in.result.inputName,
                             paint, bytes, error);
}

bool WriteNvdb(const ExportInput& in, std::vector<unsigned char>& bytes, std::string& error)
{
    // Neither the interior nor the paint is passed on, so a filled run's solid and the part
    // colours do not reach this format.
    return FormatNvdb(*in.cells, in.result.tree, bytes, error);
}

bool WriteOctomap(const ExportInput& in, std::vector<unsigned char>& bytes, std::string& error)
{
    return FormatOctomapInModule(*in.cells, bytes, error);
}

bool WriteGlb(const ExportInput& in, std::vector<unsigned char>& bytes, std::string& error)
{
    CellPaint paint;
    if (!Paint(in, paint, error))
    {
        return false;
    }
    // Empty for a surface alone. The interior's cell count is not guarded here, because FormatGlb
    // only asks whether a neighbour is interior and makes no vertices for interior cells.
    const InteriorLookup interior(SolidInterior(in));
    return FormatGlb(*in.cells, interior, in.up, bytes, error, paint);
}

bool WriteBinvox(const ExportInput& in, std::vector<unsigned char>& bytes, std::string& error)
{
    return FormatBinvox(*in.cells, in.result.tree, SolidInterior(in), bytes, error);
}

// In the order a run makes them, which is the order its summary lists them.
const std::array<ExportKindRow, kExportKindCount> kExportKinds = {{
    {ExportKind::kDump, ".txt", false, &WriteDump},
    {ExportKind::kHtml, ".html", false, &WriteHtml},
    {ExportKind::kPly, ".ply", true, &WritePly},
    {ExportKind::kVox, ".vox", true, &WriteVox},
    {ExportKind::kPng, ".png", true, &WritePng},
    {ExportKind::kVdb, ".vdb", true, &WriteVdb},
    {ExportKind::kNvdb, ".nvdb", true, &WriteNvdb},
    {ExportKind::kOctomap, ".bt", true, &WriteOctomap},
    {ExportKind::kGlb, ".glb", true, &WriteGlb},
    {ExportKind::kBinvox, ".binvox", true, &WriteBinvox},
}};

UpAxis ChooseUpAxis(const ExportRequest& request, const VoxelResult& result)
{
    if (request.up == 'y' || request.up == 'z')
    {
        return request.up == 'y' ? UpAxis::kY : UpAxis::kZ;
    }
    // The run record's input, so that "info" draws a container as its run did.
    return FormatUpAxis(result.inputName);
}

// The cells every cell-made export shares, extracted once: of the chosen level or the
// finest.
bool ExtractRequestedCells(const ExportRequest& request, const VoxelResult& result, CellSet& cells,
                           std::string& error)
{
    // Level 0 or below means the finest cells, so the cast sees positive values only.
    return request.level > 0
               ? ExtractCells(result.tree, static_cast<unsigned int>(request.level), cells, error)
               : ExtractFinestCells(result.tree, cells, error);
}

} // namespace

const std::array<ExportKindRow, kExportKindCount>& ExportKindTable()
{
    // Rows stand in making order, not enum order: kHtml is row 1 but has the enum value 4. Find a
    // row by its `kind`; do not index the table with an ExportKind.
    return kExportKinds;
}

bool ExportKindOfExtension(const std::string& extension, ExportKind& kind)
{
    for (const ExportKindRow& row : kExportKinds)
    {
        // The match is exact, so ".PLY" or "ply" finds nothing, and `kind` is then left as it was.
        if (extension == row.extension)
        {
            kind = row.kind;
            return true;
        }
    }
    return false;
}

bool BuildExports(const ExportRequest& request, const VoxelResult& result, Progress& progress,
                  std::vector<PendingFile>& files, std::string& error)
{
    std::uint64_t wanted = 0;
    bool needCells = false;
    for (const ExportKindRow& row : kExportKinds)
    {
        const bool asked = !request.Path(row.kind).empty();
        wanted += asked ? 1 : 0;
        needCells = needCells || (asked && row.fromCells);
    }
    progress.Begin("exports", wanted);
    // Declared right after the first Begin, so the bar is ended on every return below, failures
    // included.
    struct EndBar
    {
        Progress& bar;
        ~EndBar() { bar.End(); } // before any error line or the summary
    } endBar{progress};
    CellSet cells;
    // Skipped when only the dump or the viewer page is wanted, as those rows take the whole
    // result.
    if (needCells && !ExtractRequestedCells(request, result, cells, error))
    {
        return false;
    }
    // A picture's share is its cells, which it advances as it draws them; every other
    // export is one step, taken when it is made.
    const std::uint64_t pictureSteps =
        request.Path(ExportKind::kPng).empty() ? 0 : cells.cells.size();
    // Given again now that the cell count is known: a .png and a .ply over 5000 cells make 2 +
    // 5000 steps, the 2 being the Advance after each finished file.
    progress.Begin("exports", wanted + pictureSteps);
    const ExportInput input{result, needCells ? &cells : nullptr, ChooseUpAxis(request, result),
                            request, &progress};
    for (const ExportKindRow& row : kExportKinds)
    {
        const std::string& path = request.Path(row.kind);
        if (path.empty())
        {
            continue;
        }
        PendingFile file{path, {}};
        // The first failure stops the loop. Files built before it stay in `files`, so after false
        // the caller holds an incomplete list.
        if (!row.write(input, file.bytes, error))
        {
            return false;
        }
        files.push_back(std::move(file));
        progress.Advance(1);
    }
    return true;
}
