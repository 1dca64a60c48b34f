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
#include <tbb/task_arena.h>

#include <sstream>

namespace
{

// OpenVDB frees a tree's nodes with parallel work that allocates. Under a tight memory
// limit that throws inside a grid's destructor, which ends the process, so the grids live
// on the heap and are cleared where the failure can be caught; a tree that cannot be
// cleared is left to the process's end, which follows the run's out-of-memory line.
struct HeldGrids
{
    std::vector<openvdb::GridBase::Ptr> grids;
};

void ReleaseGrids(HeldGrids* held) noexcept
{
    try
    {
        for (const openvdb::GridBase::Ptr& grid : held->grids)
        {
            grid->clear();
        }
    }
    catch (...)
    {
        return;
    }
    delete held;
}

// Each interior node a box of voxels; OpenVDB makes the parts of it that cover a whole
// node of its tree into one tile.
void FillInteriorGrid(openvdb::BoolGrid& grid, const std::vector<InteriorCube>& interior)
{
    for (const InteriorCube& cube : interior)
    {
        const openvdb::Coord lo(static_cast<openvdb::Int32>(cube.ix),
                                static_cast<openvdb::Int32>(cube.iy),
                                static_cast<openvdb::Int32>(cube.iz));
        const auto last = static_cast<openvdb::Int32>(cube.side - 1);
        grid.sparseFill(openvdb::CoordBBox(lo, lo.offsetBy(last)), true, true);
    }
    grid.setName("interior");
    grid.setGridClass(openvdb::GRID_UNKNOWN);
}

void FillSurfaceGrids(const CellSet& cells, openvdb::BoolGrid& occupancy,
                      openvdb::Vec3SGrid& normals)
{
    openvdb::BoolGrid::Accessor occupied = occupancy.getAccessor();
    openvdb::Vec3SGrid::Accessor normal = normals.getAccessor();
    for (const VoxelCell& cell : cells.cells)
    {
        const openvdb::Coord at(static_cast<openvdb::Int32>(cell.ix),
                                static_cast<openvdb::Int32>(cell.iy),
                                static_cast<openvdb::Int32>(cell.iz));
        occupied.setValueOn(at, true);
        normal.setValueOn(at, openvdb::Vec3s(cell.normal.x, cell.normal.y, cell.normal.z));
    }
    occupancy.setName("occupancy");
    occupancy.setGridClass(openvdb::GRID_UNKNOWN);
    normals.setName("normal");
    normals.setVectorType(openvdb::VEC_INVARIANT);
}

// A run with attributes: each cell's colour, its channels over 255 as the file gives them,
// and its part, the index into the parts table. A cell without one is inactive there.
void FillAttributeGrids(const CellSet& cells, const CellPaint& paint, openvdb::Vec3SGrid& colours,
                        openvdb::Int32Grid& parts)
{
    openvdb::Vec3SGrid::Accessor colour = colours.getAccessor();
    openvdb::Int32Grid::Accessor part = parts.getAccessor();
    for (std::size_t i = 0; i < cells.cells.size(); ++i)
    {
        const VoxelCell& cell = cells.cells[i];
        const openvdb::Coord at(static_cast<openvdb::Int32>(cell.ix),
                                static_cast<openvdb::Int32>(cell.iy),
                                static_cast<openvdb::Int32>(cell.iz));
        std::uint32_t rgba = 0;
        if (paint.Color(i, rgba))
        {
            colour.setValueOn(at, openvdb::Vec3s(static_cast<float>(rgba >> 24) / 255.0f,
                                                 static_cast<float>((rgba >> 16) & 0xFF) / 255.0f,
                                                 static_cast<float>((rgba >> 8) & 0xFF) / 255.0f));
        }
        if (paint.Part(i) >= 0)
        {
            part.setValueOn(at, paint.Part(i));
        }
    }
    colours.setName("color");
    colours.setVectorType(openvdb::VEC_INVARIANT);
    parts.setName("part");
    parts.setGridClass(openvdb::GRID_UNKNOWN);
}

// The grids are made empty into `held` first, so no filled tree is ever a local that an
// exception would tear down.
void WriteGrids(HeldGrids& held, const CellSet& cells, const TreeSection& tree,
                const std::vector<InteriorCube>& interior, const std::string& modelName,
                const CellPaint& paint, std::vector<unsigned char>& vdb)
{
    held.grids.reserve(5);
    openvdb::BoolGrid::Ptr occupancy = openvdb::BoolGrid::create(false);
    held.grids.push_back(occupancy);
    openvdb::Vec3SGrid::Ptr normals = openvdb::Vec3SGrid::create(openvdb::Vec3s(0.0f));
    held.grids.push_back(normals);
    openvdb::BoolGrid::Ptr solid;
    if (!interior.empty())
    {
        solid = openvdb::BoolGrid::create(false);
        held.grids.push_back(solid);
    }
    openvdb::Vec3SGrid::Ptr colours;
    openvdb::Int32Grid::Ptr parts;
    if (paint.Present())
    {
        colours = openvdb::Vec3SGrid::create(openvdb::Vec3s(0.0f));
        held.grids.push_back(colours);
        parts = openvdb::Int32Grid::create(-1);
        held.grids.push_back(parts);
    }

    const double side = 2.0 * static_cast<double>(cells.halfSize);
    openvdb::math::Transform::Ptr transform = openvdb::math::Transform::createLinearTransform(side);
    const double rootHalf = static_cast<double>(tree.halfSize);
    transform->postTranslate(
        openvdb::Vec3d(static_cast<double>(tree.center.x) - rootHalf + 0.5 * side,
                       static_cast<double>(tree.center.y) - rootHalf + 0.5 * side,
                       static_cast<double>(tree.center.z) - rootHalf + 0.5 * side));
    FillSurfaceGrids(cells, *occupancy, *normals);
    if (solid)
    {
        FillInteriorGrid(*solid, interior);
    }
    if (colours)
    {
        FillAttributeGrids(cells, paint, *colours, *parts);
    }
    for (const openvdb::GridBase::Ptr& grid : held.grids)
    {
        grid->setTransform(transform);
        grid->insertMeta("source", openvdb::StringMetadata(modelName));
    }

    std::ostringstream out;
    openvdb::io::Stream(out).write(openvdb::GridCPtrVec(held.grids.begin(), held.grids.end()));
    TakeStreamBytes(out, vdb);
}

} // namespace

bool FormatVdb(const CellSet& cells, const TreeSection& tree,
               const std::vector<InteriorCube>& interior, const std::string& modelName,
               const CellPaint& paint, std::vector<unsigned char>& vdb, std::string& error)
{
    // OpenVDB's parallel work runs in an arena of the calling thread alone: a worker that
    // cannot be started (the memory limit holds thread stacks too) ends the process
    // inside the thread pool, and an arena of one asks for no workers.
    tbb::task_arena callerOnly(1, 1);
    auto* held = new HeldGrids;
    try
    {
        callerOnly.execute(
            [&]
            {
                openvdb::initialize();
                WriteGrids(*held, cells, tree, interior, modelName, paint, vdb);
                ReleaseGrids(held);
            });
        return true;
    }
    catch (const openvdb::Exception& e)
    {
        callerOnly.execute([&] { ReleaseGrids(held); });
        error = std::string("cannot write the OpenVDB grids: ") + e.what();
        return false;
    }
    catch (...)
    {
        callerOnly.execute([&] { ReleaseGrids(held); });
        throw;
    }
}
