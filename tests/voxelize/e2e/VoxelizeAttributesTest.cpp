// --attributes through the whole tool: a mesh file with two materials whose cells take
// their object's colour and part, also in the picture; a real CAD file whose cells all take its
// faces' colours; the same container bytes on any number of jobs; the surface's bytes the same as
// without the option; the section read back by info, the dump and the JSON summary.
#include "TexturedSquare.h"

#include "base/Progress.h"
#include "read/ModelLoader.h"
#include "result/VoxelCells.h"
#include "result/VoxelResult.h"
#include "scene/SceneData.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace tooltest;

namespace
{

// Two boxes of 8 mm, 16 mm apart along x, each its own object and material.
std::string TwoBoxesObj()
{
    std::string obj = "mtllib boxes.mtl\n";
    const char* names[2] = {"red_box", "blue_box"};
    for (int b = 0; b < 2; ++b)
    {
        const int x0 = 24 * b;
        obj += std::string("o ") + names[b] + "\nusemtl " + (b == 0 ? "red" : "blue") + "\n";
        for (int k = 0; k < 8; ++k)
        {
            obj += "v " + std::to_string(x0 + 8 * (k & 1)) + " " +
                   std::to_string(8 * ((k >> 1) & 1)) + " " + std::to_string(8 * ((k >> 2) & 1)) +
                   "\n";
        }
        const int f = 8 * b + 1; // corners k + f
        const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                 {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto& q : quads)
        {
            obj += "f " + std::to_string(q[0] + f) + " " + std::to_string(q[1] + f) + " " +
                   std::to_string(q[2] + f) + " " + std::to_string(q[3] + f) + "\n";
        }
    }
    return obj;
}

TEST(VoxelizeAttributes, MaterialsColourTheCellsOfTheirObjects)
{
    ScratchDir dir;
    WriteText(dir / "boxes.obj", TwoBoxesObj());
    WriteText(dir / "boxes.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
    const ToolRun run = RunVoxelize(
        {"boxes.obj", "--levels", "5", "--attributes", "-o", "a.hxb", "--dump", "a.txt", "--json"},
        dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    const VoxelResult result = ReadResultFile(dir / "a.hxb");
    const CellAttributes& a = result.attributes;
    ASSERT_TRUE(a.present);
    ASSERT_EQ(a.parts.size(), 2u);
    std::set<std::string> names;
    for (const CellPart& part : a.parts)
    {
        names.insert(part.name);
        EXPECT_TRUE(part.hasColor);
    }
    EXPECT_EQ(names, (std::set<std::string>{"red_box", "blue_box"}));
    EXPECT_EQ(a.colors, (std::vector<std::uint32_t>{0x0000FFFFu, 0xFF0000FFu}));

    CellSet cells;
    std::string error;
    ASSERT_TRUE(ExtractFinestCells(result.tree, cells, error)) << error;
    ASSERT_EQ(cells.cells.size(), a.colorOf.back().size());
    for (std::size_t i = 0; i < cells.cells.size(); ++i)
    {
        const bool red = cells.cells[i].center.x < 16.0f;
        std::uint32_t rgba = 0;
        ASSERT_TRUE(a.Color(a.colorOf.size() - 1, i, rgba)) << "cell " << i;
        EXPECT_EQ(rgba, red ? 0xFF0000FFu : 0x0000FFFFu) << "cell " << i;
        EXPECT_EQ(a.parts[a.partOf.back()[i] - 1].name, red ? "red_box" : "blue_box");
    }

    const nlohmann::json summary = nlohmann::json::parse(run.out);
    const nlohmann::json& attributes = summary["runs"][0]["attributes"];
    EXPECT_EQ(attributes["parts"], 2);
    EXPECT_EQ(attributes["colored_finest_cells"], cells.cells.size());
    EXPECT_NE(ReadText(dir / "a.txt").find("\nattributes 2 2 6\npart 1 "), std::string::npos);
    const ToolRun info = RunVoxelize({"info", "a.hxb"}, dir.Path());
    EXPECT_NE(info.out.find("attributes        2 parts, 2 colours"), std::string::npos) << info.out;
}

// The picture's pixels, RGB, read by libpng; empty when it cannot be read.
std::vector<unsigned char> PngPixels(const std::string& path, png_uint_32& width)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    std::vector<unsigned char> rgb;
    if (png_image_begin_read_from_file(&image, path.c_str()))
    {
        image.format = PNG_FORMAT_RGB;
        rgb.resize(PNG_IMAGE_SIZE(image));
        width = image.width;
        if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        {
            rgb.clear();
        }
    }
    return rgb;
}

// The picture of a run with attributes, and of info on its container, takes the boxes'
// colours: seen from the top, every pixel drawn over a cell is the red box's (on the
// left) or the blue box's (on the right), shaded. With --png-colour normal it is the
// picture of a run without attributes, byte for byte.
TEST(VoxelizeAttributes, PictureTakesTheCellsColoursUnlessAskedForNormals)
{
    ScratchDir dir;
    WriteText(dir / "boxes.obj", TwoBoxesObj());
    WriteText(dir / "boxes.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
    const std::vector<std::string> picture = {"--png-size", "200", "--view", "top", "-q"};
    const auto run = [&](std::vector<std::string> args)
    {
        args.insert(args.end(), picture.begin(), picture.end());
        const ToolRun done = RunVoxelize(args, dir.Path());
        EXPECT_EQ(done.status, 0) << done.err;
    };
    run({"boxes.obj", "--levels", "5", "-o", "plain.hxb", "--png", "plain.png"});
    run({"boxes.obj", "--levels", "5", "--attributes", "-o", "a.hxb", "--png", "file.png"});
    run({"boxes.obj", "--levels", "5", "--attributes", "-o", "b.hxb", "--png", "normal.png",
         "--png-colour", "normal"});
    run({"info", "a.hxb", "--png", "info.png"});
    run({"info", "a.hxb", "--png", "info-normal.png", "--png-colour", "normal"});
    EXPECT_EQ(ReadBytes(dir / "normal.png"), ReadBytes(dir / "plain.png"));
    EXPECT_EQ(ReadBytes(dir / "info-normal.png"), ReadBytes(dir / "plain.png"));
    EXPECT_EQ(ReadBytes(dir / "info.png"), ReadBytes(dir / "file.png"));

    png_uint_32 width = 0;
    const std::vector<unsigned char> rgb = PngPixels(dir / "file.png", width);
    ASSERT_FALSE(rgb.empty());
    std::size_t red = 0, blue = 0, other = 0;
    std::size_t redRight = 0, blueLeft = width;
    for (std::size_t i = 0; i < rgb.size(); i += 3)
    {
        const unsigned char r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
        if (r == g && g == b)
        {
            continue; // the background and the legend
        }
        const std::size_t x = i / 3 % width;
        if (r > 0 && g == 0 && b == 0)
        {
            ++red;
            redRight = std::max(redRight, x);
        }
        else if (r == 0 && g == 0 && b > 0)
        {
            ++blue;
            blueLeft = std::min(blueLeft, x);
        }
        else
        {
            ++other;
        }
    }
    EXPECT_GT(red, 1000u);
    EXPECT_GT(blue, 1000u);
    EXPECT_EQ(other, 0u);
    EXPECT_LT(redRight, blueLeft);
}

// Partitions of depth 1 merged give the bytes of the whole model as one part, and one job
// the bytes of four, for material and texture colours alike; a part without attributes
// does not merge with parts that have them.
TEST(VoxelizeAttributes, PartitionsAndJobsGiveTheWholeRunsBytes)
{
    ScratchDir dir;
    WriteText(dir / "boxes.obj", TwoBoxesObj());
    WriteText(dir / "boxes.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
    ASSERT_TRUE(WriteCheckerPng(dir / "checker.png"));
    WriteTexturedSquare(dir.Path(), "checker.png");
    for (const char* model : {"boxes.obj", "square.obj"})
    {
        SCOPED_TRACE(model);
        const auto run = [&](std::vector<std::string> args, const std::string& out)
        {
            args.insert(args.begin(), {model, "--levels", "5", "--attributes", "-q", "-o", out});
            return RunVoxelize(args, dir.Path()).status;
        };
        ASSERT_EQ(run({"--partition", "0/0"}, "whole.hxb"), 0);
        std::vector<std::string> merge = {"merge"};
        for (int p = 0; p < 8; ++p)
        {
            const std::string out = "p" + std::to_string(p) + ".hxb";
            ASSERT_EQ(run({"--partition", "1/" + std::to_string(p)}, out), 0);
            merge.push_back(out);
        }
        merge.insert(merge.end(), {"-o", "merged.hxb", "-q"});
        const ToolRun merged = RunVoxelize(merge, dir.Path());
        ASSERT_EQ(merged.status, 0) << merged.err;
        EXPECT_EQ(ReadBytes(dir / "merged.hxb"), ReadBytes(dir / "whole.hxb"));
        ASSERT_EQ(run({"-j", "1"}, "j1.hxb"), 0);
        ASSERT_EQ(run({"-j", "4"}, "j4.hxb"), 0);
        EXPECT_EQ(ReadBytes(dir / "j1.hxb"), ReadBytes(dir / "j4.hxb"));
    }

    ASSERT_EQ(
        RunVoxelize({"square.obj", "--levels", "5", "--partition", "1/0", "-o", "plain.hxb", "-q"},
                    dir.Path())
            .status,
        0);
    const ToolRun mixed =
        RunVoxelize({"merge", "plain.hxb", "p1.hxb", "-o", "mixed.hxb"}, dir.Path());
    EXPECT_EQ(mixed.status, 1);
    EXPECT_NE(mixed.err.find("cell attributes"), std::string::npos) << mixed.err;
}

// Two files on one root cube, merged: each keeps its own part, and its cells their colour.
TEST(VoxelizeAttributes, SeparateModelsMergedKeepTheirOwnParts)
{
    ScratchDir dir;
    WriteText(dir / "m.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
    WriteText(dir / "a.obj", "mtllib m.mtl\no red_square\nusemtl red\nv 0 0 0\nv 8 0 0\n"
                             "v 8 8 0\nv 0 8 0\nf 1 2 3 4\n");
    WriteText(dir / "b.obj", "mtllib m.mtl\no blue_square\nusemtl blue\nv 16 0 0\nv 24 0 0\n"
                             "v 24 8 0\nv 16 8 0\nf 1 2 3 4\n");
    for (const char* name : {"a", "b"})
    {
        ASSERT_EQ(RunVoxelize({std::string(name) + ".obj", "--root", "0,0,0,32", "--levels", "4",
                               "--attributes", "-o", std::string(name) + ".hxb", "-q"},
                              dir.Path())
                      .status,
                  0);
    }
    ASSERT_EQ(RunVoxelize({"merge", "a.hxb", "b.hxb", "-o", "ab.hxb", "-q"}, dir.Path()).status, 0);
    const VoxelResult result = ReadResultFile(dir / "ab.hxb");
    const CellAttributes& a = result.attributes;
    ASSERT_EQ(a.parts.size(), 2u);
    EXPECT_EQ(a.parts[0].name, "red_square");
    EXPECT_EQ(a.parts[1].name, "blue_square");
    CellSet cells;
    std::string error;
    ASSERT_TRUE(ExtractFinestCells(result.tree, cells, error)) << error;
    ASSERT_EQ(cells.cells.size(), a.partOf.back().size());
    for (std::size_t i = 0; i < cells.cells.size(); ++i)
    {
        const bool red = cells.cells[i].center.x < 12.0f;
        std::uint32_t rgba = 0;
        ASSERT_TRUE(a.Color(a.colorOf.size() - 1, i, rgba));
        EXPECT_EQ(rgba, red ? 0xFF0000FFu : 0x0000FFFFu) << "cell " << i;
        EXPECT_EQ(a.partOf.back()[i], red ? 1u : 2u) << "cell " << i;
    }
}

// A real file of 19 objects and 3 materials: each cell's colour is a material colour of the
// object its part names, as the importer reads the file. The copy is read without the
// materials' images, left behind, so the colours are the materials' own.
TEST(VoxelizeAttributes, RealMeshFileCellsTakeTheirObjectsMaterials)
{
    const std::string folder = "/usr/share/assimp/models/OBJ/";
    if (!Exists(folder + "spider.obj"))
    {
        GTEST_SKIP() << "assimp-testmodels is not installed";
    }
    ScratchDir dir;
    const std::string model = dir / "spider.obj";
    WriteText(model, ReadText(folder + "spider.obj"));
    WriteText(dir / "spider.mtl", ReadText(folder + "spider.mtl"));
    SceneData scene;
    Progress progress(false);
    std::string error;
    ASSERT_TRUE(ReadMeshModel(model, scene, progress, error)) << error;
    std::map<std::string, std::set<std::uint32_t>> colorsOf; // by node name
    for (const SceneNode& node : scene.nodes)
    {
        for (const std::uint32_t m : node.meshes)
        {
            ASSERT_TRUE(scene.meshes[m].hasMaterialColor);
            colorsOf[node.name].insert(scene.meshes[m].materialRgba);
        }
    }
    const ToolRun run = RunVoxelize(
        {model, "--levels", "6", "--attributes", "-j", "3", "-o", "a.hxb", "-q"}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    const VoxelResult result = ReadResultFile(dir / "a.hxb");
    const CellAttributes& a = result.attributes;
    ASSERT_EQ(a.parts.size(), 19u);
    std::set<std::uint32_t> used;
    for (std::size_t list = 0; list < a.partOf.size(); ++list)
    {
        for (std::size_t i = 0; i < a.partOf[list].size(); ++i)
        {
            ASSERT_NE(a.partOf[list][i], 0u);
            std::uint32_t rgba = 0;
            ASSERT_TRUE(a.Color(list, i, rgba));
            const std::string& name = a.parts[a.partOf[list][i] - 1].name;
            EXPECT_EQ(colorsOf[name].count(rgba), 1u) << name << " in list " << list;
            used.insert(rgba);
        }
    }
    EXPECT_EQ(used.size(), 3u) << "every material shows";
}

// A square in z = 0, red along x = 0 and blue along x = 32: each cell takes the colour at
// the point of its triangle nearest its centre, which for a cell clear of the diagonal the
// two triangles share is the colour at the centre's x (on the diagonal, the first triangle
// wins the cells both touch, and its nearest point lies on the diagonal).
TEST(VoxelizeAttributes, VertexColoursAreSampledAtTheCellsCentres)
{
    ScratchDir dir;
    WriteText(dir / "square.ply",
              "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
              "property float z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
              "element face 2\nproperty list uchar int vertex_indices\nend_header\n"
              "0 0 0 255 0 0\n32 0 0 0 0 255\n32 32 0 0 0 255\n0 32 0 255 0 0\n"
              "3 0 1 2\n3 0 2 3\n");
    const ToolRun run = RunVoxelize(
        {"square.ply", "--levels", "4", "--attributes", "-o", "a.hxb", "-q"}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    const VoxelResult result = ReadResultFile(dir / "a.hxb");
    const CellAttributes& a = result.attributes;
    ASSERT_TRUE(a.present);
    CellSet cells;
    std::string error;
    ASSERT_TRUE(ExtractFinestCells(result.tree, cells, error)) << error;
    ASSERT_EQ(cells.cells.size(), 256u);
    int clear = 0;
    for (std::size_t i = 0; i < cells.cells.size(); ++i)
    {
        const QELMathPointf& c = cells.cells[i].center;
        std::uint32_t rgba = 0;
        ASSERT_TRUE(a.Color(a.colorOf.size() - 1, i, rgba)) << "cell " << i;
        EXPECT_EQ((rgba >> 16) & 0xFFu, 0u);
        EXPECT_EQ(rgba & 0xFFu, 255u) << "opaque";
        EXPECT_NEAR(static_cast<double>((rgba >> 24) + ((rgba >> 8) & 0xFFu)), 255.0, 1.0);
        if (std::fabs(c.x - c.y) > 2.5f)
        {
            const double x = static_cast<double>(c.x);
            EXPECT_NEAR(static_cast<double>(rgba >> 24), 255.0 * (1.0 - x / 32.0), 0.5001) << i;
            EXPECT_NEAR(static_cast<double>((rgba >> 8) & 0xFFu), 255.0 * x / 32.0, 0.5001) << i;
            ++clear;
        }
    }
    EXPECT_EQ(clear, 256 - 16 - 2 * 15) << "the cells clear of the diagonal";
}

// The dump up to its attribute section: the surface.
std::string Surface(const std::string& dump)
{
    return dump.substr(0, dump.find("\nattributes "));
}

TEST(VoxelizeAttributes, RealCadFileGivesTheSameBytesOnAnyJobsAndKeepsItsSurface)
{
    const std::string part = "/usr/share/kicad/demos/stickhub/3dmodels/Crystal_SMD_4P_2520.step";
    if (!Exists(part))
    {
        GTEST_SKIP() << "kicad-demos is not installed";
    }
    ScratchDir dir;
    for (const char* jobs : {"1", "2", "7"})
    {
        const ToolRun run = RunVoxelize({part, "--levels", "7", "--attributes", "-j", jobs, "-o",
                                         std::string("j") + jobs + ".hxb", "-q"},
                                        dir.Path());
        ASSERT_EQ(run.status, 0) << run.err;
    }
    EXPECT_EQ(ReadBytes(dir / "j1.hxb"), ReadBytes(dir / "j2.hxb"));
    EXPECT_EQ(ReadBytes(dir / "j1.hxb"), ReadBytes(dir / "j7.hxb"));
    ASSERT_EQ(RunVoxelize({part, "--levels", "7", "-o", "plain.hxb", "--dump", "plain.txt", "-q"},
                          dir.Path())
                  .status,
              0);
    ASSERT_EQ(RunVoxelize({"info", "j1.hxb", "--dump", "j1.txt"}, dir.Path()).status, 0);
    const std::string withAttributes = ReadText(dir / "j1.txt");
    EXPECT_EQ(Surface(withAttributes) + "\n", ReadText(dir / "plain.txt"))
        << "the surface's bytes do not change";
    EXPECT_NE(withAttributes.find("\nattributes "), std::string::npos);

    // The file colours every face: every cell has a colour of the file's.
    const VoxelResult result = ReadResultFile(dir / "j1.hxb");
    const CellAttributes& a = result.attributes;
    EXPECT_GE(a.colors.size(), 2u);
    for (std::size_t list = 0; list < a.colorOf.size(); ++list)
    {
        for (const std::uint32_t c : a.colorOf[list])
        {
            ASSERT_NE(c, 0u) << "a cell of list " << list << " without colour";
        }
    }
}

} // namespace
