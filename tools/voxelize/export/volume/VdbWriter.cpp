// The grids are filled through value accessors (cells arrive in node order,
// so neighbours share leaf nodes) and written with openvdb::io::Stream into
// memory. The transform is linear: voxel size the cell side, translated so
// that index (0, 0, 0) sits at the centre of the root cube's first cell.
#include "export/volume/VdbWriter.h"
#include "export/volume/StreamBytes.h"

#include "result/VoxelCells.h"
#include "result/VoxelResult.h"

#include <openvdb/io/Stream.h>
#include <openvdb/openvdb.h>

#include <sstream>

namespace
{

// Each interior node a box of voxels; OpenVDB makes the parts of it that cover a whole
// node of its tree into one tile.
openvdb::BoolGrid::Ptr InteriorGrid(const std::vector<InteriorCube>& interior)
{
    openvdb::BoolGrid::Ptr grid = openvdb::BoolGrid::create(false);
    for (const InteriorCube& cube : interior)
    {
        const openvdb::Coord lo(static_cast<openvdb::Int32>(cube.ix),
                                static_cast<openvdb::Int32>(cube.iy),
                                static_cast<openvdb::Int32>(cube.iz));
        const auto last = static_cast<openvdb::Int32>(cube.side - 1);
        grid->sparseFill(openvdb::CoordBBox(lo, lo.offsetBy(last)), true, true);
    }
    grid->setName("interior");
    grid->setGridClass(openvdb::GRID_UNKNOWN);
    return grid;
}

} // namespace

bool FormatVdb(const CellSet& cells, const TreeSection& tree,
               const std::vector<InteriorCube>& interior, const std::string& modelName,
               std::vector<unsigned char>& vdb, std::string& error)
{
    try
    {
        openvdb::initialize();
        const double side = 2.0 * static_cast<double>(cells.halfSize);
        openvdb::math::Transform::Ptr transform =
            openvdb::math::Transform::createLinearTransform(side);
        openvdb::BoolGrid::Ptr occupancy = openvdb::BoolGrid::create(false);
        openvdb::Vec3SGrid::Ptr normals = openvdb::Vec3SGrid::create(openvdb::Vec3s(0.0f));
        const double rootHalf = static_cast<double>(tree.halfSize);
        transform->postTranslate(
            openvdb::Vec3d(static_cast<double>(tree.center.x) - rootHalf + 0.5 * side,
                           static_cast<double>(tree.center.y) - rootHalf + 0.5 * side,
                           static_cast<double>(tree.center.z) - rootHalf + 0.5 * side));
        openvdb::BoolGrid::Accessor occupied = occupancy->getAccessor();
        openvdb::Vec3SGrid::Accessor normal = normals->getAccessor();
        for (const VoxelCell& cell : cells.cells)
        {
            const openvdb::Coord at(static_cast<openvdb::Int32>(cell.ix),
                                    static_cast<openvdb::Int32>(cell.iy),
                                    static_cast<openvdb::Int32>(cell.iz));
            occupied.setValueOn(at, true);
            normal.setValueOn(at, openvdb::Vec3s(cell.normal.x, cell.normal.y, cell.normal.z));
        }
        std::vector<openvdb::GridBase::Ptr> grids{occupancy, normals};
        if (!interior.empty())
        {
            grids.push_back(InteriorGrid(interior));
        }
        for (const openvdb::GridBase::Ptr& grid : grids)
        {
            grid->setTransform(transform);
            grid->insertMeta("source", openvdb::StringMetadata(modelName));
        }
        occupancy->setName("occupancy");
        occupancy->setGridClass(openvdb::GRID_UNKNOWN);
        normals->setName("normal");
        normals->setVectorType(openvdb::VEC_INVARIANT);

        std::ostringstream out;
        openvdb::io::Stream(out).write(openvdb::GridCPtrVec(grids.begin(), grids.end()));
        TakeStreamBytes(out, vdb);
        return true;
    }
    catch (const openvdb::Exception& e)
    {
        error = std::string("cannot write the OpenVDB grids: ") + e.what();
        return false;
    }
}
