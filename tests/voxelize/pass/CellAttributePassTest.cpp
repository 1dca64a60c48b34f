// The cells' attributes in-process. The finest cells' winners are held against a slow,
// obviously right reference: a tree one level deeper on the same root cube, fed the same
// triangles with their keys as normals, whose nodes at the finest depth are the finest
// cells with the tree's own winners (the triangles keep clear of the box's faces, where
// the two trees' clamps could differ). Each node's attribute triangle is the one whose
// normal the component's tree stores for it. Neither depends on the number of threads.
#include "pass/CellAttributePass.h"
#include "pass/CellAttributeTable.h"

#include "QELGraphicAttributeSet.h"
#include "QELVizVoxelTree.h"
#include "pass/PartitionedPass.h"
#include "pass/Sizing.h"
#include "result/PartTree.h"
#include "scene/SceneParts.h"
#include "scene/TextureImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

const QELMathPointf kMin(0.0f, 0.0f, 0.0f);
const QELMathPointf kMax(64.0f, 64.0f, 64.0f);
constexpr int kLevels = 4; // cells of 4 mm

// Random triangles in [1, 63]^3 of every size, repeats of some (equal areas: the first
// wins), and triangles lying in cell faces (x = 32, y = 16), where neighbours tie.
TriangleSoup Triangles(unsigned int seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> at(1.0f, 63.0f);
    std::uniform_real_distribution<float> step(-6.0f, 6.0f);
    TriangleSoup soup;
    const auto add = [&](const float v[9])
    {
        soup.vertices.insert(soup.vertices.end(), v, v + 9);
        const float n[3] = {step(random), step(random), 1.0f};
        soup.normals.insert(soup.normals.end(), n, n + 3);
    };
    for (int i = 0; i < 300; ++i)
    {
        const float scale = i % 3 == 0 ? 6.0f : i % 3 == 1 ? 1.0f : 0.2f;
        float v[9];
        for (int k = 0; k < 9; ++k)
        {
            v[k] = k < 3 ? at(random)
                         : std::fmin(63.0f, std::fmax(1.0f, v[k % 3] + scale * step(random)));
        }
        add(v);
        if (i % 10 == 0)
        {
            add(v);
        }
    }
    for (const float y : {4.0f, 20.0f, 40.0f})
    {
        const float inX[9] = {32.0f, y, 8.0f, 32.0f, y + 8.0f, 8.0f, 32.0f, y, 24.0f};
        const float inY[9] = {8.0f, 16.0f, y, 24.0f, 16.0f, y, 8.0f, 16.0f, y + 8.0f};
        add(inX);
        add(inY);
    }
    return soup;
}

std::vector<unsigned short> Packed(const TriangleSoup& soup)
{
    std::vector<unsigned short> packed(soup.Size());
    for (std::size_t t = 0; t < soup.Size(); ++t)
    {
        packed[t] = PackRawNormal(&soup.normals[3 * t]);
    }
    return packed;
}

PartTree KeyTree(const TriangleSoup& soup, int levels)
{
    const float previous = QELVizVoxelTree::GetSizeInMM();
    QELVizVoxelTree::SetSizeInMM(std::ldexp(64.0f, -levels));
    QELMathPointf lo = kMin;
    QELMathPointf hi = kMax;
    QELVizVoxelTree tree(lo, hi, 1);
    for (std::size_t t = 0; t < soup.Size(); ++t)
    {
        const float* v = &soup.vertices[9 * t];
        float key[3];
        EncodeTriangleKey(static_cast<std::uint32_t>(t), key);
        tree.AddTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], key[0], key[1],
                         key[2], QELGraphicAttributeSet());
    }
    PartTree out;
    EXPECT_TRUE(ExtractPart(tree, Partition{}, Packed(soup), out));
    QELVizVoxelTree::SetSizeInMM(previous);
    return out;
}

FinestWinners Winners(const TriangleSoup& soup, const PartTree& tree, unsigned int workers)
{
    QELMathPointf center;
    float halfSize = 0.0f;
    float extent = 0.0f;
    RootCube(kMin, kMax, center, halfSize, extent);
    const QELVizVoxelTree::FaceClamp clamp(kMin, kMax, center, halfSize, kLevels);
    FinestWinners winners;
    EXPECT_TRUE(FindFinestWinners(tree, soup, clamp, center, halfSize, kLevels, workers,
                                  winners.keys, winners.weights));
    return winners;
}

TEST(CellAttributePass, FinestWinnersAreADeeperTreesNodes)
{
    for (const unsigned int seed : {1u, 2u, 3u})
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const TriangleSoup soup = Triangles(seed);
        const PartTree tree = KeyTree(soup, kLevels);
        const PartTree deeper = KeyTree(soup, kLevels + 1);
        ASSERT_EQ(deeper.levels.size(), static_cast<std::size_t>(kLevels + 1));
        for (int d = 0; d < kLevels; ++d)
        {
            ASSERT_EQ(tree.levels[d].bytes, deeper.levels[d].bytes)
                << "the same nodes, depth " << d;
        }
        const std::vector<std::uint32_t>& expected = deeper.levels[kLevels].triangles;
        for (const unsigned int workers : {1u, 2u, 7u})
        {
            const FinestWinners winners = Winners(soup, tree, workers);
            EXPECT_EQ(winners.keys, expected) << workers << " workers";
            EXPECT_EQ(winners.weights, deeper.levels[kLevels].weights) << workers << " workers";
        }
    }
}

// Each triangle its own instance with its own colour, so a cell's colour names its triangle.
TEST(CellAttributePass, EachNodesTriangleIsTheOneWhoseNormalTheTreeStores)
{
    const TriangleSoup soup = Triangles(4);
    const PartTree keys = KeyTree(soup, kLevels);
    DrawRuns runs;
    ScenePartSource parts;
    parts.nodes.push_back(ScenePartSource::Node{-1, "model"});
    for (std::size_t t = 0; t < soup.Size(); ++t)
    {
        runs.Note(t + 1, static_cast<std::uint32_t>(t));
        parts.instances.push_back(
            ScenePartSource::Instance{0, true, static_cast<std::uint32_t>(t)});
    }
    QELMathPointf center;
    float halfSize = 0.0f;
    float extent = 0.0f;
    RootCube(kMin, kMax, center, halfSize, extent);
    const CellAttributes a = AttributesFromKeys(BuildCellKeys(
        keys, Winners(soup, keys, 1), runs, parts, CellGeometry{center, halfSize, soup}));
    ASSERT_EQ(a.parts.size(), 1u);
    EXPECT_EQ(a.parts[0].path, "model");

    // The component's tree, fed the real normals; its nodes walked in the part tree's order.
    QELMathPointf lo = kMin;
    QELMathPointf hi = kMax;
    const float previous = QELVizVoxelTree::GetSizeInMM();
    QELVizVoxelTree::SetSizeInMM(std::ldexp(64.0f, -kLevels));
    QELVizVoxelTree tree(lo, hi, 1);
    QELVizVoxelTree::SetSizeInMM(previous);
    for (std::size_t t = 0; t < soup.Size(); ++t)
    {
        const float* v = &soup.vertices[9 * t];
        const float* n = &soup.normals[3 * t];
        tree.AddTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], n[0], n[1], n[2],
                         QELGraphicAttributeSet());
    }
    std::vector<std::size_t> seen(kLevels, 0);
    const auto check = [&](auto&& self, unsigned int depth, unsigned int node) -> void
    {
        QELMathPointf raw;
        float weight = 0.0f;
        ASSERT_TRUE(tree.GetNodeNormal(depth, node, raw, weight));
        const std::size_t i = seen[depth]++;
        std::uint32_t rgba = 0;
        ASSERT_TRUE(a.Color(depth, i, rgba)) << "node " << i << " of depth " << depth;
        const float stored[3] = {raw.x, raw.y, raw.z};
        EXPECT_EQ(PackRawNormal(&soup.normals[3 * rgba]), PackRawNormal(stored))
            << "node " << i << " of depth " << depth;
        for (int k = 0; depth + 1 < kLevels && k < 8; ++k)
        {
            const int child = tree.GetChild(depth, node, k);
            if (child >= 0)
            {
                self(self, depth + 1, static_cast<unsigned int>(child));
            }
        }
    };
    check(check, 0, 0);
    for (int d = 0; d < kLevels; ++d)
    {
        EXPECT_EQ(seen[d], a.colorOf[d].size()) << "every node of depth " << d << " checked";
    }
    EXPECT_EQ(ColoredFinestCells(a), a.colorOf[kLevels].size()) << "every finest cell coloured";
}

// A run that keeps no keys builds its section directly; it must be the keys' section. The
// scene mixes what a cell can take: no colour, a colour two parts share, vertex colours,
// a texture, nested names, and triangles drawn by no instance of the scene.
TEST(CellAttributePass, SectionWithoutKeysIsTheKeysSection)
{
    const TriangleSoup soup = Triangles(5);
    const PartTree keys = KeyTree(soup, kLevels);
    ScenePartSource parts;
    parts.nodes = {{-1, "assembly"}, {0, "plain"}, {0, ""}, {2, "painted"}, {0, "scan"}};
    parts.instances = {{1, false, 0, -1},
                       {2, true, 0x102030FFu, -1},
                       {3, true, 0x102030FFu, -1},
                       {4, true, 0xFF0000FFu, 0},
                       {1, true, 0x00FF00FFu, -1}};
    const std::size_t quarter = soup.Size() / 4;
    std::vector<std::uint32_t>& corners = parts.corners.emplace_back();
    for (std::size_t i = 0; i < 3 * quarter; ++i)
    {
        corners.push_back(
            static_cast<std::uint32_t>(0x01000000u * (i % 7) + 0x00FF00FFu * (i % 3)));
    }
    TextureImage image;
    image.width = image.height = 4;
    for (std::uint32_t i = 0; i < 16; ++i)
    {
        image.rgba.push_back(0x11223300u * i + 0xFFu);
    }
    parts.textures.push_back(image);
    ScenePartSource::Textured& textured = parts.textured.emplace_back();
    for (std::size_t i = 0; i < 6 * quarter; ++i)
    {
        textured.uvs.push_back(static_cast<float>(i % 5) * 0.3f);
    }
    DrawRuns runs;
    // Instance 7 is no instance of the scene.
    const std::uint32_t order[] = {0, 1, 3, 5, 2, 4, 7};
    for (std::size_t r = 0; r < 7; ++r)
    {
        runs.Note(r == 6 ? soup.Size() : (r + 1) * soup.Size() / 7, order[r]);
    }
    QELMathPointf center;
    float halfSize = 0.0f;
    float extent = 0.0f;
    RootCube(kMin, kMax, center, halfSize, extent);
    const CellGeometry geometry{center, halfSize, soup};
    const FinestWinners finest = Winners(soup, keys, 1);
    const CellAttributes expected =
        AttributesFromKeys(BuildCellKeys(keys, finest, runs, parts, geometry));
    const CellAttributes a = BuildCellAttributes(keys, finest, runs, parts, geometry);
    ASSERT_GT(expected.colors.size(), 3u);
    ASSERT_EQ(a.parts.size(), expected.parts.size());
    for (std::size_t p = 0; p < a.parts.size(); ++p)
    {
        EXPECT_EQ(a.parts[p].path, expected.parts[p].path);
        EXPECT_EQ(a.parts[p].name, expected.parts[p].name);
        EXPECT_EQ(a.parts[p].hasColor, expected.parts[p].hasColor);
        EXPECT_EQ(a.parts[p].rgba, expected.parts[p].rgba);
    }
    EXPECT_EQ(a.present, expected.present);
    EXPECT_EQ(a.colors, expected.colors);
    EXPECT_EQ(a.partOf, expected.partOf);
    EXPECT_EQ(a.colorOf, expected.colorOf);
}

} // namespace
