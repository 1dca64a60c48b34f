// Run-length coding straight from the sorted cell indices: the runs of empty
// voxels between two cells need no dense array, so memory follows the cell
// count, not the grid. Runs are (value, count) byte pairs, count 1 to 255.
// A voxel's normalised centre ((i + 0.5) / d) times the scale, plus the
// translation, lands on the cell's centre: translation the root cube's low
// corner, scale its side.
#include "export/BinvoxWriter.h"

#include "result/VoxelCells.h"
#include "result/VoxelResult.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{

void AppendRun(std::vector<unsigned char>& out, unsigned char value, std::uint64_t count)
{
    for (; count > 0; count -= std::min<std::uint64_t>(count, 255))
    {
        out.push_back(value);
        out.push_back(static_cast<unsigned char>(std::min<std::uint64_t>(count, 255)));
    }
}

} // namespace

bool FormatBinvox(const CellSet& cells, const TreeSection& tree, std::vector<unsigned char>& binvox,
                  std::string& error)
{
    if (cells.nbLevels > kMaxBinvoxLevels)
    {
        error = "the binvox grid would be " + std::to_string(std::uint64_t{1} << cells.nbLevels) +
                " cells a side, more than the " + std::to_string(1u << kMaxBinvoxLevels) +
                " it is written for: pass --level " + std::to_string(kMaxBinvoxLevels) +
                " or less, or a larger --size";
        return false;
    }
    const std::uint64_t side = std::uint64_t{1} << cells.nbLevels;
    std::vector<std::uint64_t> indices;
    indices.reserve(cells.cells.size());
    for (const VoxelCell& cell : cells.cells)
    {
        indices.push_back((cell.ix * side + cell.iz) * side + cell.iy);
    }
    std::sort(indices.begin(), indices.end());

    const double half = static_cast<double>(tree.halfSize);
    char header[256];
    std::snprintf(header, sizeof header,
                  "#binvox 1\ndim %llu %llu %llu\ntranslate %.9g %.9g %.9g\nscale %.9g\ndata\n",
                  static_cast<unsigned long long>(side), static_cast<unsigned long long>(side),
                  static_cast<unsigned long long>(side), static_cast<double>(tree.center.x) - half,
                  static_cast<double>(tree.center.y) - half,
                  static_cast<double>(tree.center.z) - half, 2.0 * half);
    std::vector<unsigned char> out(header, header + std::strlen(header));
    std::uint64_t next = 0; // the first voxel not yet coded
    for (std::size_t i = 0; i < indices.size();)
    {
        std::size_t run = 1;
        while (i + run < indices.size() && indices[i + run] == indices[i] + run)
        {
            ++run;
        }
        AppendRun(out, 0, indices[i] - next);
        AppendRun(out, 1, run);
        next = indices[i] + run;
        i += run;
    }
    AppendRun(out, 0, side * side * side - next);
    binvox = std::move(out);
    return true;
}
