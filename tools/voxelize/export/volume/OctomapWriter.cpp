// Leaves are set by key, never by coordinate, so no rounding of OctoMap's can move a cell;
// inner occupancy is computed once at the end instead of up every cell's path. The tree is
// made maximum-likelihood and pruned, as OctoMap's writeBinary does, and its nodes are
// written by OctoMap's node writer. The header is ours, for two reasons: Debian's OctoMap
// is built with its debug lines on, and its file writer announces itself on standard
// error, which carries the tool's progress and one line per error; and it prints the
// resolution to six digits, which would move the voxels of a side like 1.953125 mm.
#include "export/volume/OctomapWriter.h"
#include "export/volume/StreamBytes.h"

#include "result/VoxelCells.h"

#include <octomap/OcTree.h>

#include <cstdio>
#include <sstream>

bool FormatOctomap(const CellSet& cells, std::vector<unsigned char>& bt, std::string& error)
{
    if (cells.nbLevels > kMaxOctomapLevels)
    {
        error = "the OctoMap octree holds " + std::to_string(kMaxOctomapLevels) +
                " levels (65536 cells a side) and these cells are " +
                std::to_string(cells.nbLevels) + " deep: pass --level " +
                std::to_string(kMaxOctomapLevels) + " or less, or a larger --size";
        return false;
    }
    const double side = 2.0 * static_cast<double>(cells.halfSize);
    octomap::OcTree map(side);
    const std::uint64_t offset =
        (std::uint64_t{1} << (kMaxOctomapLevels - 1)) -
        (cells.nbLevels > 0 ? std::uint64_t{1} << (cells.nbLevels - 1) : 0);
    for (const VoxelCell& cell : cells.cells)
    {
        const octomap::OcTreeKey key(static_cast<octomap::key_type>(cell.ix + offset),
                                     static_cast<octomap::key_type>(cell.iy + offset),
                                     static_cast<octomap::key_type>(cell.iz + offset));
        map.updateNode(key, true, true);
    }
    map.updateInnerOccupancy();
    map.toMaxLikelihood();
    map.prune();

    char header[256];
    std::snprintf(header, sizeof header,
                  "# Octomap OcTree binary file\n"
                  "# occupied: the cells of depth %u; unknown: everything else\n"
                  "id OcTree\nsize %zu\nres %.17g\ndata\n",
                  cells.nbLevels, map.calcNumNodes(), side);
    std::ostringstream out;
    out << header;
    if (map.getRoot() != nullptr)
    {
        map.writeBinaryNode(out, map.getRoot());
    }
    if (!out.bad() && !out)
    {
        error = "cannot write the OctoMap octree";
        return false;
    }
    TakeStreamBytes(out, bt);
    return true;
}
