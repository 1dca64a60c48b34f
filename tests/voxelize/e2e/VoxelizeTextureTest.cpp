// Base-colour textures in the cells' colours through the whole tool: a checker the test
// writes comes back cell for cell; a texture the tool cannot or may not use leaves the
// cells their material's colour and says why once; a real glTF file, with its image
// beside it, embedded or in the binary form, colours its cells with its image's texels,
// wrapped as each file's sampler says; a real OBJ file's JPEG images all decode.
#include "TexturedSquare.h"

#include "result/VoxelCells.h"
#include "result/VoxelResult.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace tooltest;

namespace
{

CellAttributes ReadAttributes(const std::string& path, CellSet& cells)
{
    VoxelResult result = ReadResultFile(path);
    std::string error;
    EXPECT_TRUE(ExtractFinestCells(result.tree, cells, error)) << error;
    return std::move(result.attributes);
}

std::uint32_t FinestColor(const CellAttributes& a, std::size_t cell)
{
    std::uint32_t rgba = 0;
    EXPECT_TRUE(a.Color(a.colorOf.size() - 1, cell, rgba)) << "cell " << cell;
    return rgba;
}

// Each cell clear of the diagonal the two triangles share takes the texel under its centre;
// on the diagonal the first triangle wins, and its nearest point may lie on the diagonal, so
// there only a texel of the checker is asked for. No cell takes a colour between texels.
TEST(VoxelizeTexture, CheckerComesBackCellForCell)
{
    ScratchDir dir;
    ASSERT_TRUE(WriteCheckerPng(dir / "checker.png"));
    WriteTexturedSquare(dir.Path(), "checker.png");
    const ToolRun run = RunVoxelize(
        {"square.obj", "--levels", "5", "--attributes", "-o", "a.hxb", "-q"}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    CellSet cells;
    const CellAttributes a = ReadAttributes(dir / "a.hxb", cells);
    ASSERT_EQ(cells.cells.size(), 1024u);
    std::set<std::uint32_t> checker;
    for (int t = 0; t < 16; ++t)
    {
        checker.insert(CheckerTexel(t % 4, t / 4));
    }
    int clear = 0;
    for (std::size_t i = 0; i < cells.cells.size(); ++i)
    {
        const QELMathPointf& c = cells.cells[i].center;
        const std::uint32_t rgba = FinestColor(a, i);
        EXPECT_EQ(checker.count(rgba), 1u) << "cell " << i;
        if (std::fabs(c.x - c.y) > 1.5f)
        {
            const int x = static_cast<int>(c.x / 8.0f), y = 3 - static_cast<int>(c.y / 8.0f);
            EXPECT_EQ(rgba, CheckerTexel(x, y)) << "cell " << i;
            ++clear;
        }
    }
    EXPECT_EQ(clear, 1024 - 32 - 2 * 31) << "the cells clear of the diagonal";
    EXPECT_EQ(a.colors.size(), 16u);
}

// What a texture that cannot be used leaves: the material's colour in every cell, the run
// a success, and one summary line with the first reason.
TEST(VoxelizeTexture, UnusableTextureFallsThroughToTheMaterial)
{
    struct Case
    {
        const char* name;
        const char* texture; // as the material names it
        const char* reason;
    };
    const Case cases[] = {
        {"Missing", "gone.png", "cannot be found"},
        {"ClimbsOut", "../outside.png", "named outside the model's folder"},
        {"Absolute", "", "named outside the model's folder"}, // the outside file's full path
        {"LinkOut", "link.png", "leads outside the model's folder"},
        {"DamagedPng", "damaged.png", "damaged PNG image"},
        {"DamagedJpeg", "photo.jpg", "damaged JPEG image"},
    };
    ScratchDir dir;
    const std::string folder = dir / "model";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(WriteCheckerPng(dir / "outside.png"));
    ASSERT_EQ(::symlink("../outside.png", (folder + "/link.png").c_str()), 0);
    ASSERT_TRUE(WriteCheckerPng(folder + "/whole.png"));
    const std::string whole = ReadText(folder + "/whole.png");
    WriteText(folder + "/damaged.png", whole.substr(0, whole.size() / 2));
    WriteText(folder + "/photo.jpg", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteTexturedSquare(folder, *c.texture != 0 ? c.texture : dir / "outside.png");
        const ToolRun run =
            RunVoxelize({"square.obj", "--levels", "3", "--attributes", "-o", "a.hxb"}, folder);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::size_t line = run.out.find("textures ");
        ASSERT_NE(line, std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("textures ", line + 1), std::string::npos) << "said once";
        const std::string said = run.out.substr(line, run.out.find('\n', line) - line);
        EXPECT_NE(said.find("not used in 1 meshes"), std::string::npos) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        CellSet cells;
        const CellAttributes a = ReadAttributes(folder + "/a.hxb", cells);
        ASSERT_FALSE(cells.cells.empty());
        for (std::size_t i = 0; i < cells.cells.size(); ++i)
        {
            EXPECT_EQ(FinestColor(a, i), kSquareMaterial) << "cell " << i;
        }
    }
}

// The texels of a PNG file, 0xRRGGBBAA.
std::set<std::uint32_t> PngTexels(const std::string& path)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    std::set<std::uint32_t> texels;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
    {
        return texels;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
    {
        for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4)
        {
            texels.insert(std::uint32_t{rgba[i]} << 24 | std::uint32_t{rgba[i + 1]} << 16 |
                          std::uint32_t{rgba[i + 2]} << 8 | rgba[i + 3]);
        }
    }
    return texels;
}

TEST(VoxelizeTexture, RealGltfFileTakesItsImagesTexelsInEveryForm)
{
    const std::string models = "/usr/share/assimp/models/glTF2/";
    const std::string image = models + "BoxTextured-glTF/CesiumLogoFlat.png";
    if (!Exists(image))
    {
        GTEST_SKIP() << "assimp-testmodels is not installed";
    }
    const std::set<std::uint32_t> texels = PngTexels(image);
    ASSERT_FALSE(texels.empty());
    ScratchDir dir;
    std::vector<std::vector<std::uint32_t>> colorsOfEach;
    for (const char* file :
         {"BoxTextured-glTF/BoxTextured.gltf", "BoxTextured-glTF-Embedded/BoxTextured.gltf",
          "BoxTextured-glTF-Binary/BoxTextured.glb"})
    {
        SCOPED_TRACE(file);
        const ToolRun run = RunVoxelize(
            {models + file, "--levels", "5", "--attributes", "-o", "a.hxb", "-q"}, dir.Path());
        ASSERT_EQ(run.status, 0) << run.err;
        CellSet cells;
        const CellAttributes a = ReadAttributes(dir / "a.hxb", cells);
        EXPECT_GT(a.colors.size(), 8u) << "the logo shows";
        for (const std::uint32_t c : a.colors)
        {
            EXPECT_EQ(texels.count(c), 1u) << std::hex << c << " is no texel of the image";
        }
        std::vector<std::uint32_t> colors;
        for (std::size_t i = 0; i < cells.cells.size(); ++i)
        {
            colors.push_back(FinestColor(a, i));
        }
        colorsOfEach.push_back(colors);
    }
    ASSERT_EQ(colorsOfEach.size(), 3u);
    EXPECT_EQ(colorsOfEach[1], colorsOfEach[2]) << "the same repeating sampler";
    EXPECT_NE(colorsOfEach[0], colorsOfEach[1]) << "u mirrored and v clamped differ (u runs to 6)";
}

// Its three materials' images are JPEG files named with a backslash (".\\x.jpg"); its
// cells take many more colours than the three materials have.
TEST(VoxelizeTexture, RealObjFilesJpegImagesDecode)
{
    const std::string model = "/usr/share/assimp/models/OBJ/spider.obj";
    if (!Exists(model))
    {
        GTEST_SKIP() << "assimp-testmodels is not installed";
    }
    ScratchDir dir;
    const ToolRun run =
        RunVoxelize({model, "--levels", "6", "--attributes", "-o", "a.hxb"}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("textures "), std::string::npos) << "every texture used: " << run.out;
    CellSet cells;
    const CellAttributes a = ReadAttributes(dir / "a.hxb", cells);
    EXPECT_GT(a.colors.size(), 100u);
}

} // namespace
