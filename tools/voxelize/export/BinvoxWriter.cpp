// Run-length coding straight from sorted runs of set voxels: each cell is a run of one,
// each interior cube one run along y per (x, z) column, so the runs of empty voxels
// between them need no dense array and memory follows the cells and the cubes' faces,
// not the grid. Runs are (value, count) byte pairs, count 1 to 255.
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
#include <utility>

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

bool FormatBinvox(const CellSet& cells, const TreeSection& tree,
                  const std::vector<InteriorCube>& interior, std::vector<unsigned char>& binvox,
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
    // (first voxel, count), sorted; runs never overlap, since interior cubes hold no cell.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    runs.reserve(cells.cells.size());
    for (const VoxelCell& cell : cells.cells)
    {
        runs.emplace_back((cell.ix * side + cell.iz) * side + cell.iy, 1);
    }
    for (const InteriorCube& cube : interior)
    {
        for (std::uint64_t x = cube.ix; x < cube.ix + cube.side; ++x)
        {
            for (std::uint64_t z = cube.iz; z < cube.iz + cube.side; ++z)
            {
                runs.emplace_back((x * side + z) * side + cube.iy, cube.side);
            }
        }
    }
    std::sort(runs.begin(), runs.end());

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
    for (std::size_t i = 0; i < runs.size();)
    {
        // Runs that touch code as one.
        const std::uint64_t first = runs[i].first;
        std::uint64_t end = first + runs[i].second;
        for (++i; i < runs.size() && runs[i].first == end; ++i)
        {
            end += runs[i].second;
        }
        AppendRun(out, 0, first - next);
        AppendRun(out, 1, end - first);
        next = end;
    }
    AppendRun(out, 0, side * side * side - next);
    binvox = std::move(out);
    return true;
}
