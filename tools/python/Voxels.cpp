/*
 * Parses a container into a Voxels object and serves its cells, interior, attributes and exports
 * from the parsed result. A requested level first goes through DepthOf, and the resulting depth
 * indexes the per-level caches, which are filled on first request. Callers receive pointers into
 * those caches, so the vectors must not be resized or refilled once handed out. Filling them takes
 * no lock of its own, so calls on one object must not overlap while a cache is being filled.
 */
#include "Voxels.h"

#include "base/MemorySize.h"
#include "base/Progress.h"
#include "export/Exports.h"
#include "result/VoxelCells.h"

#include "QELHXBContainer.h"

#include <memory>

// The sizes come from the member _result, as the parameter has been moved from; this relies on
// _result being declared before the caches. One extra entry lets a depth serve as index: 7 levels
// give 8 entries.
Voxels::Voxels(std::vector<unsigned char> bytes, VoxelResult result)
    : _bytes(std::move(bytes)), _result(std::move(result)), _levels(_result.tree.nbLevels + 1),
      _interiorExpanded(_levels.size(), false), _interiorCells(_levels.size()),
      _attributes(_levels.size())
{
}

bool Voxels::DepthOf(int level, unsigned int& depth, std::string& error) const
{
    // Signed, so that a negative level compares correctly.
    const int levels = static_cast<int>(Levels());
    if (level < 0 || level > levels)
    {
        error = "level " + std::to_string(level) + " is outside 1 .. " + std::to_string(levels);
        return false;
    }
    depth = level == 0 ? Levels() : static_cast<unsigned int>(level);
    return true;
}

bool Voxels::Level(int level, const LevelArrays*& arrays, std::string& error)
{
    unsigned int depth = 0;
    if (!DepthOf(level, depth, error))
    {
        return false;
    }
    LevelArrays& out = _levels[depth];
    arrays = &out;
    if (out.made)
    {
        return true;
    }
    CellSet set;
    if (!ExtractCells(_result.tree, depth, set, error))
    {
        return false;
    }
    out.cells.reserve(3 * set.cells.size());
    out.centres.reserve(3 * set.cells.size());
    out.normals.reserve(3 * set.cells.size());
    for (const VoxelCell& cell : set.cells)
    {
        out.cells.insert(out.cells.end(),
                         {static_cast<std::int32_t>(cell.ix), static_cast<std::int32_t>(cell.iy),
                          static_cast<std::int32_t>(cell.iz)});
        out.centres.insert(out.centres.end(), {cell.center.x, cell.center.y, cell.center.z});
        out.normals.insert(out.normals.end(), {cell.normal.x, cell.normal.y, cell.normal.z});
    }
    // Set last: when ExtractCells fails, the level stays unmade and a later call tries again.
    out.made = true;
    return true;
}

ArrayError Voxels::InteriorNodeList(const InteriorNodes*& nodes, std::string& error)
{
    if (!HasInterior())
    {
        error = "the voxelisation has no interior: voxelise with fill=True";
        return ArrayError::kValue;
    }
    // A flag of its own, because an empty list is also a valid result.
    if (!_interiorListed)
    {
        _interiorNodes = ListInteriorNodes(_result);
        _interiorListed = true;
    }
    nodes = &_interiorNodes;
    return ArrayError::kNone;
}

ArrayError Voxels::InteriorCells(int level, const std::vector<std::int32_t>*& cells,
                                 std::string& error)
{
    unsigned int depth = 0;
    const InteriorNodes* nodes = nullptr;
    if (!DepthOf(level, depth, error))
    {
        return ArrayError::kValue;
    }
    if (const ArrayError listed = InteriorNodeList(nodes, error); listed != ArrayError::kNone)
    {
        return listed;
    }
    if (!_interiorExpanded[depth])
    {
        if (!ExpandInterior(*nodes, depth, DefaultMemoryLimit(), _interiorCells[depth], error))
        {
            return ArrayError::kMemory;
        }
        // Reached only on success, so an expansion refused for its size is tried again on the next
        // request.
        _interiorExpanded[depth] = true;
    }
    cells = &_interiorCells[depth];
    return ArrayError::kNone;
}

ArrayError Voxels::Attributes(int level, const AttributeArrays*& arrays, std::string& error)
{
    unsigned int depth = 0;
    if (!DepthOf(level, depth, error))
    {
        return ArrayError::kValue;
    }
    if (!HasAttributes() || depth >= _result.attributes.partOf.size())
    {
        error = "the voxelisation has no attributes: voxelise with attributes=True";
        return ArrayError::kValue;
    }
    if (!_attributes[depth].made)
    {
        _attributes[depth] = ExpandAttributes(_result.attributes, depth);
    }
    arrays = &_attributes[depth];
    return ArrayError::kNone;
}

ArrayError Voxels::Paint(unsigned int depth, bool solid, unsigned char* grid, std::string& error)
{
    const InteriorNodes* nodes = nullptr;
    if (solid)
    {
        // Listed before the grid is touched, so a missing interior leaves it unpainted.
        if (const ArrayError listed = InteriorNodeList(nodes, error); listed != ArrayError::kNone)
        {
            return listed;
        }
    }
    const LevelArrays* arrays = nullptr;
    if (!Level(static_cast<int>(depth), arrays, error))
    {
        return ArrayError::kValue;
    }
    const std::uint64_t n = std::uint64_t{1} << depth;
    const std::vector<std::int32_t>& c = arrays->cells;
    for (std::size_t i = 0; i < c.size(); i += 3)
    {
        // Widened to 64 bits before multiplying. At depth 2, n is 4 and cell (1, 2, 3) lands at (1
        // * 4 + 2) * 4 + 3 = 27.
        grid[(static_cast<std::uint64_t>(c[i]) * n + static_cast<std::uint64_t>(c[i + 1])) * n +
             static_cast<std::uint64_t>(c[i + 2])] = 1;
    }
    if (solid)
    {
        PaintInterior(*nodes, depth, grid);
    }
    return ArrayError::kNone;
}

bool Voxels::Export(const std::string& extension, int level, int pngSize, char up,
                    const std::string& view, std::vector<unsigned char>& bytes,
                    std::string& error) const
{
    ExportKind kind = ExportKind::kDump;
    if (!ExportKindOfExtension(extension, kind))
    {
        error = "no export is written as " +
                (extension.empty() ? std::string("a file without extension") : extension);
        return false;
    }
    ExportRequest request;
    // Setting a path is how this kind of export is requested; the bytes are taken from `files`
    // below.
    request.Path(kind) = "export";
    request.level = level;
    request.pngSize = pngSize;
    request.up = up;
    request.view = view;
    Progress progress(false);
    std::vector<PendingFile> files;
    if (!BuildExports(request, _result, progress, files, error))
    {
        return false;
    }
    bytes = std::move(files.back().bytes);
    return true;
}

bool ParseVoxels(std::vector<unsigned char> bytes, std::unique_ptr<Voxels>& voxels,
                 std::string& error)
{
    std::unique_ptr<QELHXBContainer> root(
        QELHXBContainer::Parse(bytes.data(), bytes.size(), &error));
    VoxelResult result;
    if (root == nullptr || !ReadVoxelResult(*root, result, error))
    {
        return false;
    }
    // The bytes are moved only now, after parsing and reading have finished with them.
    voxels = std::make_unique<Voxels>(std::move(bytes), std::move(result));
    return true;
}
