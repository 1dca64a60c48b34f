// --fill through the whole tool: a table of models with known interiors (a closed cube
// on the cells, nested shells, holes wider and narrower than a cell), spheres against an
// analytic inside test of the cell centres, and the same bytes on any number of jobs and
// through partitions merged with --fill.
#include "../fill/SurfaceFromCells.h"
#include "ScaleTestModels.h"
#include "ToolTestSupport.h"

#include "QELHXBContainer.h"
#include "result/VoxelCells.h"
#include "result/VoxelResult.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace tooltest;

namespace
{
const float kOrigin[3] = {0.0f, 0.0f, 0.0f};

// CubeTriangles with every face wound outward (its low faces come wound inward), so that
// the signed volume is the cube's wherever it lies.
std::vector<WorldTriangle> OutwardCube(const float lo[3], float side)
{
    std::vector<WorldTriangle> out = CubeTriangles(lo, side);
    for (WorldTriangle& t : out)
    {
        if (t.n[0] + t.n[1] + t.n[2] < 0.0f)
        {
            for (int a = 0; a < 3; ++a)
            {
                std::swap(t.v[3 + a], t.v[6 + a]);
            }
        }
    }
    return out;
}

// The cube [0, 32]^3 with a square hole [a, b]^2 in its top face, framed by four strips.
std::vector<WorldTriangle> CubeWithHole(float a, float b)
{
    std::vector<WorldTriangle> out;
    for (const WorldTriangle& t : OutwardCube(kOrigin, 32.0f))
    {
        if (!(t.v[2] == 32.0f && t.v[5] == 32.0f && t.v[8] == 32.0f))
        {
            out.push_back(t);
        }
    }
    const float n[3] = {0.0f, 0.0f, 1.0f};
    const float strips[4][4] = {{0, 32, 0, a}, {0, 32, b, 32}, {0, a, a, b}, {b, 32, a, b}};
    for (const auto& s : strips)
    {
        const float p[4][3] = {
            {s[0], s[2], 32}, {s[1], s[2], 32}, {s[1], s[3], 32}, {s[0], s[3], 32}};
        out.push_back(Tri(p[0], p[1], p[2], n));
        out.push_back(Tri(p[0], p[2], p[3], n));
    }
    return out;
}

nlohmann::json FilledRun(const ScratchDir& dir, const std::vector<WorldTriangle>& model,
                         const char* levels, std::string* text = nullptr)
{
    WriteText(dir / "model.stl", AsciiStl(model));
    const ToolRun json = RunVoxelize(
        {"model.stl", "--levels", levels, "--fill", "-o", "out.hxb", "--json"}, dir.Path());
    EXPECT_EQ(json.status, 0) << json.err;
    if (text != nullptr)
    {
        *text = RunVoxelize({"info", "out.hxb"}, dir.Path()).out;
    }
    const nlohmann::json summary = nlohmann::json::parse(json.out, nullptr, false);
    return summary.is_object() ? summary["runs"][0] : nlohmann::json();
}

TEST(VoxelizeFill, ModelsWithKnownInteriors)
{
    struct Case
    {
        const char* name;
        std::vector<WorldTriangle> model;
        const char* levels;
        std::uint64_t solidCells; // 0: the surface is open
        double modelVolume;       // the signed volume of its triangles
    };
    std::vector<WorldTriangle> nested = OutwardCube(kOrigin, 32.0f);
    const float inner[3] = {8.0f, 8.0f, 8.0f};
    for (const WorldTriangle& t : OutwardCube(inner, 16.0f))
    {
        nested.push_back(t);
    }
    // Every case's root cube is the cube [0, 32]^3: a closed one is solid throughout.
    const Case cases[] = {
        {"closed_cube_on_the_cells", OutwardCube(kOrigin, 32.0f), "4", 16 * 16 * 16, 32768.0},
        // Both shells face outward, so the model counts the inner one twice.
        {"nested_shells", nested, "5", 32 * 32 * 32, 32768.0 + 4096.0},
        // 2 mm cells: a hole 8 mm wide lets the outside in; one 1 mm wide leaves its cells
        // on the surface.
        {"hole_wider_than_a_cell", CubeWithHole(12.0f, 20.0f), "4", 0, 32768.0 - 64.0 * 32.0 / 3.0},
        {"hole_narrower_than_a_cell", CubeWithHole(15.5f, 16.5f), "4", 16 * 16 * 16,
         32768.0 - 32.0 / 3.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::string info;
        const nlohmann::json run = FilledRun(dir, c.model, c.levels, &info);
        ASSERT_TRUE(run.is_object());
        const nlohmann::json& interior = run["interior"];
        const std::uint64_t surface = run["finest_cells"].get<std::uint64_t>();
        EXPECT_EQ(interior["open"], c.solidCells == 0);
        if (c.solidCells == 0)
        {
            EXPECT_EQ(interior["finest_cells"], 0u);
            EXPECT_NE(info.find("interior          the surface is open at this cell size: no "
                                "interior\n"),
                      std::string::npos)
                << info;
        }
        else
        {
            EXPECT_EQ(interior["solid_cells"], c.solidCells);
            EXPECT_EQ(interior["finest_cells"], c.solidCells - surface);
            std::uint64_t surfaceNodes = 0;
            for (const auto& count : run["cells_per_level"])
            {
                surfaceNodes += count.get<std::uint64_t>();
            }
            EXPECT_LE(interior["nodes"].get<std::uint64_t>(), surfaceNodes);
            EXPECT_DOUBLE_EQ(interior["solid_volume_mm3"].get<double>(), 32768.0);
        }
        EXPECT_NEAR(interior["model_volume_mm3"].get<double>(), c.modelVolume, 1e-3);
        EXPECT_EQ(interior["model_volume_from"], "triangles");
    }
}

// The solid's finest cells of a filled container: its surface and interior cells.
std::set<filltest::Cell> SolidCells(const std::string& path, TreeSection& tree)
{
    std::string error;
    const std::unique_ptr<QELHXBContainer> root(
        QELHXBContainer::LoadFromFile(path.c_str(), &error));
    EXPECT_NE(root, nullptr) << error;
    VoxelResult result;
    EXPECT_TRUE(ReadVoxelResult(*root, result, error)) << error;
    EXPECT_TRUE(result.interior.present);
    std::set<filltest::Cell> cells = filltest::InteriorCells(result.tree, result.interior);
    CellSet surface;
    EXPECT_TRUE(ExtractFinestCells(result.tree, surface, error)) << error;
    for (const VoxelCell& c : surface.cells)
    {
        cells.insert({static_cast<std::uint32_t>(c.ix), static_cast<std::uint32_t>(c.iy),
                      static_cast<std::uint32_t>(c.iz)});
    }
    tree = result.tree;
    return cells;
}

TEST(VoxelizeFill, SpheresAgreeWithAnAnalyticInsideTest)
{
    // The knot-free sphere of radius 30 around (5, -3, 7), and a second one touching it.
    const std::vector<WorldTriangle> one = scaletest::Sphere(64, 96, 0.0f);
    std::vector<WorldTriangle> two = one;
    for (WorldTriangle t : one)
    {
        for (int i = 0; i < 3; ++i)
        {
            t.v[3 * i] += 60.0f;
        }
        two.push_back(t);
    }
    struct Case
    {
        const char* name;
        const std::vector<WorldTriangle>* model;
        std::vector<double> centresX;
    };
    const Case cases[] = {{"one_sphere", &one, {5.0}}, {"two_touching_spheres", &two, {5.0, 65.0}}};
    for (const Case& c : cases)
    {
        for (const char* levels : {"4", "5", "6"})
        {
            SCOPED_TRACE(std::string(c.name) + " at " + levels + " levels");
            ScratchDir dir;
            WriteText(dir / "model.stl", AsciiStl(*c.model));
            const ToolRun run = RunVoxelize(
                {"model.stl", "--levels", levels, "--fill", "-o", "out.hxb"}, dir.Path());
            ASSERT_EQ(run.status, 0) << run.err;
            TreeSection tree;
            const std::set<filltest::Cell> solid = SolidCells(dir / "out.hxb", tree);
            const int n = static_cast<int>(tree.nbLevels);
            const double side = std::ldexp(2.0 * static_cast<double>(tree.halfSize), -n);
            const double half = tree.halfSize;
            const double min[3] = {double{tree.center.x} - half, double{tree.center.y} - half,
                                   double{tree.center.z} - half};
            // Cells next to the surface are left out: the chord's sag stays below 0.04 mm.
            const double margin = std::sqrt(3.0) / 2.0 * side + 0.1;
            int checked = 0;
            for (std::uint32_t i = 0; i < (1u << n); ++i)
            {
                for (std::uint32_t j = 0; j < (1u << n); ++j)
                {
                    for (std::uint32_t k = 0; k < (1u << n); ++k)
                    {
                        const double p[3] = {min[0] + (i + 0.5) * side, min[1] + (j + 0.5) * side,
                                             min[2] + (k + 0.5) * side};
                        double nearest = 1e30;
                        for (const double cx : c.centresX)
                        {
                            nearest = std::min(nearest, std::sqrt((p[0] - cx) * (p[0] - cx) +
                                                                  (p[1] + 3.0) * (p[1] + 3.0) +
                                                                  (p[2] - 7.0) * (p[2] - 7.0)));
                        }
                        if (std::fabs(nearest - 30.0) <= margin)
                        {
                            continue;
                        }
                        ++checked;
                        ASSERT_EQ(solid.count({i, j, k}) != 0, nearest < 30.0)
                            << "cell " << i << ", " << j << ", " << k << " at distance " << nearest;
                    }
                }
            }
            EXPECT_GT(checked, 0);
        }
    }
}

// The voxels a binvox file sets: its run-length pairs after the header's "data" line.
std::uint64_t SetVoxels(const std::vector<unsigned char>& binvox)
{
    const std::string text(binvox.begin(), binvox.end());
    const std::size_t data = text.find("data\n");
    std::uint64_t set = 0;
    for (std::size_t i = data + 5; data != std::string::npos && i + 1 < binvox.size(); i += 2)
    {
        set += binvox[i] != 0 ? binvox[i + 1] : 0u;
    }
    return set;
}

// The exports show the solid: the binvox grid of a closed cube is full, the dump has an
// interior section, and info gives both again from the container.
TEST(VoxelizeFill, ExportsShowTheSolidAndInfoRepeatsThem)
{
    ScratchDir dir;
    WriteText(dir / "cube.stl", AsciiStl(OutwardCube(kOrigin, 32.0f)));
    const ToolRun run = RunVoxelize({"cube.stl", "-q", "--levels", "4", "--fill", "-o", "c.hxb",
                                     "--binvox", "c.binvox", "--dump", "c.txt"},
                                    dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(SetVoxels(ReadBytes(dir / "c.binvox")), 16u * 16u * 16u);
    const std::string dump = ReadText(dir / "c.txt");
    EXPECT_NE(dump.find("\ninterior 4 "), std::string::npos);
    EXPECT_NE(dump.find(" 2744\n"), std::string::npos) << "14^3 interior cells";
    EXPECT_NE(dump.find("\nend interior\n"), std::string::npos);

    const ToolRun info =
        RunVoxelize({"info", "c.hxb", "-q", "--binvox", "i.binvox", "--dump", "i.txt"}, dir.Path());
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(ReadBytes(dir / "i.binvox") == ReadBytes(dir / "c.binvox"));
    EXPECT_EQ(ReadText(dir / "i.txt"), dump);

    // Without --fill the grid is the surface alone.
    ASSERT_EQ(
        RunVoxelize({"cube.stl", "-q", "--levels", "4", "-o", "s.hxb", "--binvox", "s.binvox"},
                    dir.Path())
            .status,
        0);
    EXPECT_EQ(SetVoxels(ReadBytes(dir / "s.binvox")), 16u * 16u * 16u - 14u * 14u * 14u);
}

TEST(VoxelizeFill, SameBytesOnAnyJobsAndThroughPartitionsMerged)
{
    ScratchDir dir;
    WriteText(dir / "model.stl", AsciiStl(scaletest::Sphere(48, 64, 0.05f)));
    const auto run = [&](std::vector<std::string> args)
    {
        args.insert(args.begin(), {"model.stl", "-q", "--levels", "5", "--fill"});
        const ToolRun r = RunVoxelize(args, dir.Path());
        EXPECT_EQ(r.status, 0) << r.err;
    };
    run({"--jobs", "1", "-o", "j1.hxb", "--dump", "j1.txt"});
    const std::vector<unsigned char> single = ReadBytes(dir / "j1.hxb");
    for (const char* jobs : {"2", "7"})
    {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        run({"--jobs", jobs, "-o", "j.hxb", "--dump", "j.txt"});
        EXPECT_TRUE(ReadBytes(dir / "j.hxb") == single);
        EXPECT_EQ(ReadText(dir / "j.txt"), ReadText(dir / "j1.txt"));
    }
    run({"--partition", "0/0", "-o", "whole.hxb"});
    std::vector<std::string> merge = {"merge", "-q", "--fill", "-o", "merged.hxb"};
    for (int p = 0; p < 8; ++p)
    {
        const std::string part = "p" + std::to_string(p) + ".hxb";
        const ToolRun r = RunVoxelize({"model.stl", "-q", "--levels", "5", "--partition",
                                       "1/" + std::to_string(p), "-o", part},
                                      dir.Path());
        ASSERT_EQ(r.status, 0) << r.err;
        merge.push_back(part);
    }
    const ToolRun merged = RunVoxelize(merge, dir.Path());
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_TRUE(ReadBytes(dir / "merged.hxb") == ReadBytes(dir / "whole.hxb"));

    // Parts that leave a partition out have no interior to give.
    merge.resize(merge.size() - 1);
    const ToolRun partial = RunVoxelize(merge, dir.Path());
    EXPECT_EQ(partial.status, 1);
    EXPECT_NE(partial.err.find("the interior needs the whole surface"), std::string::npos)
        << partial.err;
}
} // namespace
