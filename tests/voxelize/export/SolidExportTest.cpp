// A filled run's exports show the solid: models whose solid is the whole grid (a closed
// cube on the cells, nested shells) through the tool, read back by OpenVDB (the interior
// grid, its large nodes as tiles), assimp (the glTF's outer faces only) and decoders of the
// PLY and .vox layouts written here; then an interior too large to list, refused in one
// line while the OpenVDB grid keeps it in tiles.
#include "ToolTestSupport.h"
#include "export/VoxWriter.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openvdb/io/Stream.h>
#include <openvdb/openvdb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace tooltest;

namespace
{

using GridCell = std::tuple<long, long, long>;

std::uint32_t U32At(const std::vector<unsigned char>& b, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

float FloatAt(const std::vector<unsigned char>& b, std::size_t at)
{
    float v = 0.0f;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The PLY's vertex and interior centres as grid cells of side `cell` from the origin.
void ReadPlyCells(const std::vector<unsigned char>& ply, float cell, std::set<GridCell>& surface,
                  std::set<GridCell>& interior, std::size_t& interiorCount)
{
    const std::string text(ply.begin(), ply.end());
    std::size_t vertices = 0;
    ASSERT_EQ(
        std::sscanf(text.c_str() + text.find("element vertex "), "element vertex %zu", &vertices),
        1);
    ASSERT_NE(text.find("element interior "), std::string::npos);
    ASSERT_EQ(std::sscanf(text.c_str() + text.find("element interior "), "element interior %zu",
                          &interiorCount),
              1);
    std::size_t at = text.find("end_header\n") + 11;
    ASSERT_EQ(ply.size(), at + vertices * 24 + interiorCount * 12);
    const auto gridCell = [&](std::size_t p)
    {
        return GridCell{std::lround(FloatAt(ply, p) / cell - 0.5f),
                        std::lround(FloatAt(ply, p + 4) / cell - 0.5f),
                        std::lround(FloatAt(ply, p + 8) / cell - 0.5f)};
    };
    for (std::size_t i = 0; i < vertices; ++i, at += 24)
    {
        surface.insert(gridCell(at));
    }
    for (std::size_t i = 0; i < interiorCount; ++i, at += 12)
    {
        interior.insert(gridCell(at));
    }
}

// Voxels of every XYZI chunk: all of them, and those of the interior's colour.
void CountVoxVoxels(const std::vector<unsigned char>& vox, std::size_t& all, std::size_t& inside)
{
    all = inside = 0;
    for (std::size_t at = 20; at + 12 <= vox.size();)
    {
        const std::uint32_t content = U32At(vox, at + 4);
        if (std::memcmp(vox.data() + at, "XYZI", 4) == 0)
        {
            const std::uint32_t count = U32At(vox, at + 12);
            for (std::size_t i = 0; i < count; ++i)
            {
                inside += vox[at + 16 + 4 * i + 3] == kVoxInteriorIndex ? 1 : 0;
            }
            all += count;
        }
        at += 12 + content + U32At(vox, at + 8);
    }
}

openvdb::GridPtrVecPtr ReadVdb(const std::string& path)
{
    openvdb::initialize();
    std::ifstream in(path, std::ios::binary);
    return openvdb::io::Stream(in).getGrids();
}

// Every triangle of the glTF lies in a face of the root cube [0, side]^3 (metres, y up),
// and the triangles close.
void ExpectOuterFacesOnly(const std::string& path, double side, std::size_t faces)
{
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    ASSERT_EQ(scene->mNumMeshes, 1u);
    const aiMesh* mesh = scene->mMeshes[0];
    EXPECT_EQ(mesh->mNumFaces, 2 * faces);
    const double metres = side / 1000.0;
    for (unsigned int v = 0; v < mesh->mNumVertices; ++v)
    {
        const aiVector3D& p = mesh->mVertices[v];
        const double at[3] = {p.x, p.y, -p.z};
        bool onFace = false;
        for (const double c : at)
        {
            onFace = onFace || std::abs(c) < 1e-6 || std::abs(c - metres) < 1e-6;
        }
        ASSERT_TRUE(onFace) << "vertex " << v << " is inside the solid";
    }
    // Closed and wound alike: every edge, between corners by position, runs once each way.
    std::map<std::tuple<float, float, float>, int> corner;
    const auto id = [&](unsigned int v)
    {
        const aiVector3D& p = mesh->mVertices[v];
        return corner.emplace(std::make_tuple(p.x, p.y, p.z), static_cast<int>(corner.size()))
            .first->second;
    };
    std::map<std::pair<int, int>, int> edges;
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f)
    {
        const aiFace& face = mesh->mFaces[f];
        for (unsigned int i = 0; i < 3; ++i)
        {
            ++edges[{id(face.mIndices[i]), id(face.mIndices[(i + 1) % 3])}];
        }
    }
    for (const auto& edge : edges)
    {
        ASSERT_EQ(edge.second, 1) << "an edge used twice the same way";
        ASSERT_EQ(edges.count({edge.first.second, edge.first.first}), 1u) << "an open edge";
    }
}

} // namespace

TEST(SolidExport, EveryExportShowsTheSolid)
{
    struct Case
    {
        const char* name;
        std::vector<WorldTriangle> model;
        int levels;
        bool tiles; // the interior has nodes wide enough for OpenVDB tiles
    };
    const float origin[3] = {0.0f, 0.0f, 0.0f}, inner[3] = {8.0f, 8.0f, 8.0f};
    std::vector<WorldTriangle> nested = CubeTriangles(origin, 32.0f);
    for (const WorldTriangle& t : CubeTriangles(inner, 16.0f))
    {
        nested.push_back(t);
    }
    // Each root cube is [0, 32]^3, and each solid the whole grid.
    const Case cases[] = {
        {"closed_cube_on_the_cells", CubeTriangles(origin, 32.0f), 4, false},
        {"nested_shells", nested, 5, false},
        {"closed_cube_with_wide_nodes", CubeTriangles(origin, 32.0f), 6, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteText(dir / "m.stl", AsciiStl(c.model));
        const ToolRun run = RunVoxelize({"m.stl", "--levels", std::to_string(c.levels), "--fill",
                                         "-o", "m.hxb", "--json", "--ply", "m.ply", "--vox",
                                         "m.vox", "--vdb", "m.vdb", "--glb", "m.glb"},
                                        dir.Path());
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json json = nlohmann::json::parse(run.out)["runs"][0];
        const std::size_t surfaceCells = json["finest_cells"].get<std::size_t>();
        const std::size_t interiorCells = json["interior"]["finest_cells"].get<std::size_t>();
        const std::size_t side = std::size_t{1} << c.levels;
        ASSERT_EQ(surfaceCells + interiorCells, side * side * side);

        std::set<GridCell> surface, interior;
        std::size_t listed = 0;
        ReadPlyCells(ReadBytes(dir / "m.ply"), 32.0f / static_cast<float>(side), surface, interior,
                     listed);
        EXPECT_EQ(listed, interiorCells);
        EXPECT_EQ(interior.size(), interiorCells) << "each interior cell once";
        for (const GridCell& cell : interior)
        {
            EXPECT_EQ(surface.count(cell), 0u) << "an interior cell on the surface";
        }

        std::size_t voxels = 0, insideVoxels = 0;
        CountVoxVoxels(ReadBytes(dir / "m.vox"), voxels, insideVoxels);
        EXPECT_EQ(voxels, side * side * side);
        EXPECT_EQ(insideVoxels, interiorCells);

        const openvdb::GridPtrVecPtr grids = ReadVdb(dir / "m.vdb");
        ASSERT_EQ(grids->size(), 3u);
        const auto occupancy = openvdb::gridPtrCast<openvdb::BoolGrid>((*grids)[0]);
        const auto inside = openvdb::gridPtrCast<openvdb::BoolGrid>((*grids)[2]);
        ASSERT_TRUE(occupancy && inside);
        EXPECT_EQ(inside->getName(), "interior");
        EXPECT_EQ(inside->activeVoxelCount(), interiorCells);
        EXPECT_EQ(inside->tree().activeTileCount() > 0, c.tiles);
        const openvdb::BoolGrid::ConstAccessor in = inside->getConstAccessor();
        for (auto v = occupancy->cbeginValueOn(); v; ++v)
        {
            ASSERT_FALSE(in.isValueOn(v.getCoord())) << "a surface cell in the interior grid";
        }
        EXPECT_EQ(inside->transform(), occupancy->transform());

        ExpectOuterFacesOnly(dir / "m.glb", 32.0, 6 * side * side);

        // The saved container gives the same solid.
        const ToolRun info = RunVoxelize(
            {"info", "m.hxb", "-q", "--ply", "i.ply", "--vox", "i.vox", "--glb", "i.glb"},
            dir.Path());
        ASSERT_EQ(info.status, 0) << info.err;
        for (const char* kind : {"ply", "vox", "glb"})
        {
            EXPECT_EQ(ReadBytes(dir / (std::string("i.") + kind)),
                      ReadBytes(dir / (std::string("m.") + kind)))
                << kind;
        }
    }
}

// At 9 levels the cube's interior is 510^3 cells: the .vox would list them all and is
// refused in one line, writing nothing; the OpenVDB grid holds them in a few nodes.
TEST(SolidExport, HugeInteriorIsRefusedWhereListedAndTiledInOpenVdb)
{
    ScratchDir dir;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    WriteText(dir / "m.stl", AsciiStl(CubeTriangles(origin, 32.0f)));
    const ToolRun refused = RunVoxelize({"m.stl", "-q", "--levels", "9", "--fill", "--max-memory",
                                         "1G", "-o", "m.hxb", "--vox", "m.vox"},
                                        dir.Path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_NE(refused.err.find("the .vox solid's interior would be 1.32651e+08 cells"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(Exists(dir / "m.vox"));
    EXPECT_FALSE(Exists(dir / "m.hxb"));

    const ToolRun tiled = RunVoxelize({"m.stl", "-q", "--levels", "9", "--fill", "--max-memory",
                                       "1G", "-o", "m.hxb", "--vdb", "m.vdb"},
                                      dir.Path());
    ASSERT_EQ(tiled.status, 0) << tiled.err;
    const openvdb::GridPtrVecPtr grids = ReadVdb(dir / "m.vdb");
    ASSERT_EQ(grids->size(), 3u);
    EXPECT_EQ((*grids)[2]->activeVoxelCount(), 510u * 510u * 510u);
}
