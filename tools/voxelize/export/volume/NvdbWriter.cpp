// NanoVDB is header-only: no library to load, so the writer lives in the export room
// rather than in a module. The grids are built through the builders' accessors (cells
// arrive in node order, so neighbours share leaves) and written by NanoVDB's own
// stream writer into a buffer sized beforehand: the writer seeks past the grids to
// write its header last, which a string stream allows only within its contents.
#include "export/volume/NvdbWriter.h"

#include "result/VoxelCells.h"
#include "result/VoxelResult.h"

#include <nanovdb/util/GridBuilder.h>
#include <nanovdb/util/IO.h>

#include <sstream>
#include <stdexcept>

bool FormatNvdb(const CellSet& cells, const TreeSection& tree, std::vector<unsigned char>& nvdb,
                std::string& error)
{
    try
    {
        nanovdb::GridBuilder<float> occupancy(0.0f, nanovdb::GridClass::FogVolume);
        nanovdb::GridBuilder<nanovdb::Vec3f> normals(nanovdb::Vec3f(0.0f));
        auto occupied = occupancy.getAccessor();
        auto normal = normals.getAccessor();
        for (const VoxelCell& cell : cells.cells)
        {
            const nanovdb::Coord at(static_cast<int>(cell.ix), static_cast<int>(cell.iy),
                                    static_cast<int>(cell.iz));
            occupied.setValue(at, 1.0f);
            normal.setValue(at, nanovdb::Vec3f(cell.normal.x, cell.normal.y, cell.normal.z));
        }
        const double side = 2.0 * static_cast<double>(cells.halfSize);
        const double rootHalf = static_cast<double>(tree.halfSize);
        const nanovdb::Vec3d origin(static_cast<double>(tree.center.x) - rootHalf + 0.5 * side,
                                    static_cast<double>(tree.center.y) - rootHalf + 0.5 * side,
                                    static_cast<double>(tree.center.z) - rootHalf + 0.5 * side);
        std::vector<nanovdb::GridHandle<>> grids;
        grids.push_back(occupancy.getHandle(side, origin, "occupancy"));
        grids.push_back(normals.getHandle(side, origin, "normal"));

        nanovdb::io::Segment header(nanovdb::io::Codec::NONE);
        std::uint64_t size = 0;
        for (const nanovdb::GridHandle<>& grid : grids)
        {
            header.add(grid);
            size += grid.size();
        }
        size += header.memUsage();
        std::ostringstream out(std::string(size, '\0'));
        nanovdb::io::writeGrids(out, grids);
        const std::string bytes = out.str();
        if (!out || static_cast<std::uint64_t>(out.tellp()) != size || bytes.size() != size)
        {
            error = "cannot write the NanoVDB grids: the stream did not end where expected";
            return false;
        }
        nvdb.assign(bytes.begin(), bytes.end());
        return true;
    }
    catch (const std::runtime_error& e)
    {
        error = std::string("cannot write the NanoVDB grids: ") + e.what();
        return false;
    }
}
