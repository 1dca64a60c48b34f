// The two octrees held against each other: on seeded random triangle sets the
// box's representation equals the level-table tree's byte for byte and normal
// for normal, when the box gets the tree's root cube, the tree's leaf half size
// as its minimum, and each triangle's area (computed as the tree computes it)
// as its weight. The tree's root cube starts at the box minimum: centre =
// min + half, half = largest extent * 0.5. Triangles stay off the root cube's
// faces there; flat models, whose planes lie in the faces of their own box, go through the
// tree's root-face clamp before the box, with weights from the clamped vertices, and both
// octrees must keep every cell the exact geometry covers.
#include "QELVizFlatModels.h"
#include "QELVizVoxelBox.h"
#include "QELVizVoxelTree.h"

#include "QELGraphicAttributeSet.h"
#include "QELStreamer.h"
#include "QELVizVoxelLevel.h"
#include "QELVizVoxelRep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{
struct Triangle
{
    float v[9];
    float n[3];
};

enum class Mix
{
    Scattered,   // sizes from inside one leaf to half the root, anywhere
    OnCellFaces, // vertices snapped to the leaf grid: contact everywhere
    Competing,   // few positions, repeated with other normals and degenerate copies
};

struct Case
{
    const char* name;
    unsigned int seed;
    QELMathPointf min;
    QELMathPointf max;
    float sizeInMM;
    int triangleCount;
    Mix mix;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

struct RootCube
{
    QELMathPointf center;
    float halfSize;
    float leafHalfSize;
};

// The tree's sizing, restated: the largest extent, halved until the leaf side
// is within the size limit.
RootCube TreeRootCube(const Case& c)
{
    float extent = c.max.x - c.min.x;
    extent = c.max.y - c.min.y > extent ? c.max.y - c.min.y : extent;
    extent = c.max.z - c.min.z > extent ? c.max.z - c.min.z : extent;
    RootCube cube{};
    cube.halfSize = extent * 0.5f;
    cube.center =
        QELMathPointf(c.min.x + cube.halfSize, c.min.y + cube.halfSize, c.min.z + cube.halfSize);
    float leafSide = extent;
    while (leafSide > c.sizeInMM)
    {
        leafSide *= 0.5f;
    }
    cube.leafHalfSize = leafSide * 0.5f;
    return cube;
}

std::vector<Triangle> RandomTriangles(const Case& c, const RootCube& cube)
{
    std::mt19937 random(c.seed);
    // One leaf's side away from the faces on every axis.
    const float margin = 2.0f * cube.leafHalfSize;
    auto inRoot = [&](int axis)
    {
        const float low = cube.center[axis] - cube.halfSize + margin;
        const float high = cube.center[axis] + cube.halfSize - margin;
        return std::uniform_real_distribution<float>(low, high)(random);
    };
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> scale(0.0f, 1.0f);
    const float leafSide = 2.0f * cube.leafHalfSize;
    const int cellsPerSide = static_cast<int>(cube.halfSize / cube.leafHalfSize);
    std::uniform_int_distribution<int> cell(1, cellsPerSide - 1);

    std::vector<Triangle> triangles;
    while (static_cast<int>(triangles.size()) < c.triangleCount)
    {
        Triangle t{};
        for (float& component : t.n)
        {
            component = 2.0f * unit(random); // raw, not unit length: both trees normalise
        }
        if (c.mix == Mix::OnCellFaces)
        {
            for (int k = 0; k < 3; ++k)
            {
                for (int a = 0; a < 3; ++a)
                {
                    const float base = cube.center[a] - cube.halfSize;
                    t.v[3 * k + a] = base + leafSide * static_cast<float>(cell(random));
                }
            }
            triangles.push_back(t);
            continue;
        }
        const float anchor[3] = {inRoot(0), inRoot(1), inRoot(2)};
        // Spans from a fraction of a leaf to about half the root, log-uniform.
        const float span =
            leafSide * std::pow(2.0f, scale(random) * std::log2(cube.halfSize / leafSide) - 2.0f);
        for (int k = 0; k < 3; ++k)
        {
            for (int a = 0; a < 3; ++a)
            {
                const float low = cube.center[a] - cube.halfSize + margin;
                const float high = cube.center[a] + cube.halfSize - margin;
                float value = anchor[a] + (k == 0 ? 0.0f : span * unit(random));
                value = value < low ? low : (value > high ? high : value);
                t.v[3 * k + a] = value;
            }
        }
        triangles.push_back(t);
        if (c.mix == Mix::Competing)
        {
            // The same triangle with another normal (an area tie), and a
            // degenerate copy (zero area) that still creates cells.
            Triangle tie = t;
            tie.n[0] = -t.n[1];
            tie.n[1] = t.n[0];
            triangles.push_back(tie);
            Triangle flat = t;
            for (int a = 0; a < 3; ++a)
            {
                flat.v[6 + a] = flat.v[3 + a];
            }
            flat.n[2] = -t.n[2];
            triangles.push_back(flat);
        }
    }
    triangles.resize(static_cast<size_t>(c.triangleCount));
    return triangles;
}

struct RepDeleter
{
    void operator()(QELVizVoxelRep* rep) const { rep->Destroy(); }
};
using RepPtr = std::unique_ptr<QELVizVoxelRep, RepDeleter>;

// Restores the process-wide size limit however the test ends.
class SizeLimitScope
{
public:
    explicit SizeLimitScope(float size) : _saved(QELVizVoxelTree::GetSizeInMM())
    {
        QELVizVoxelTree::SetSizeInMM(size);
    }
    ~SizeLimitScope() { QELVizVoxelTree::SetSizeInMM(_saved); }
    SizeLimitScope(const SizeLimitScope&) = delete;
    SizeLimitScope& operator=(const SizeLimitScope&) = delete;

private:
    float _saved;
};

void ExpectSameRep(const QELVizVoxelRep& tree, const QELVizVoxelRep& box)
{
    EXPECT_EQ(box.GetCenter().x, tree.GetCenter().x);
    EXPECT_EQ(box.GetCenter().y, tree.GetCenter().y);
    EXPECT_EQ(box.GetCenter().z, tree.GetCenter().z);
    EXPECT_EQ(box.GetHalfSize(), tree.GetHalfSize());
    ASSERT_EQ(box.GetNbLevels(), tree.GetNbLevels());
    for (int level = 0; level < tree.GetNbLevels(); ++level)
    {
        SCOPED_TRACE(level);
        const _QELVizVoxelLevel& t = *tree.GetLevel(level);
        const _QELVizVoxelLevel& b = *box.GetLevel(level);
        ASSERT_EQ(b._nbBytes, t._nbBytes) << "same number of parents at this level";
        EXPECT_EQ(b._reserved, t._reserved);
        for (unsigned int i = 0; i < t._nbBytes; ++i)
        {
            ASSERT_EQ(b._bytes[i], t._bytes[i]) << "occupancy of parent " << i;
            ASSERT_EQ(b._normals[i], t._normals[i]) << "packed normal of parent " << i;
        }
    }
}

// The box on the tree's root cube, fed the triangles through `clamp` (or raw without one).
std::unique_ptr<QELVizVoxelBox> FillBox(const flatmodels::Model& m, const QELMathPointf& center,
                                        float half, unsigned int nbLevels,
                                        const QELVizVoxelTree::FaceClamp* clamp)
{
    auto box = std::make_unique<QELVizVoxelBox>(center, half,
                                                std::ldexp(half, -static_cast<int>(nbLevels)));
    for (flatmodels::Triangle t : flatmodels::Triangles(m))
    {
        if (clamp != nullptr)
        {
            clamp->Apply(t.v);
        }
        static_cast<void>(box->AddTriangle(t.v[0], t.v[1], t.v[2], t.v[3], t.v[4], t.v[5], t.v[6],
                                           t.v[7], t.v[8], t.n[0], t.n[1], t.n[2],
                                           QELVizVoxelTree::FaceClamp::Area(t.v)));
    }
    return box;
}

unsigned int FinestNodes(QELVizVoxelBox& box, unsigned int nbLevels)
{
    QELStreamer counter;
    return box.StreamLevel(counter, static_cast<int>(nbLevels), 0);
}

} // namespace

class VoxelBoxTreeAgreement : public testing::TestWithParam<Case>
{
};

TEST_P(VoxelBoxTreeAgreement, SameTrianglesGiveTheSameRepresentation)
{
    const Case& c = GetParam();
    const SizeLimitScope limit(c.sizeInMM);
    const RootCube cube = TreeRootCube(c);
    QELMathPointf min = c.min;
    QELMathPointf max = c.max;
    QELVizVoxelTree tree(min, max, 1);
    ASSERT_GE(tree.GetNbLevels(), 1u) << "the comparison needs a tree with levels";
    QELVizVoxelBox box(cube.center, cube.halfSize, cube.leafHalfSize);

    const QELGraphicAttributeSet attributes;
    for (const Triangle& t : RandomTriangles(c, cube))
    {
        tree.AddTriangle(t.v[0], t.v[1], t.v[2], t.v[3], t.v[4], t.v[5], t.v[6], t.v[7], t.v[8],
                         t.n[0], t.n[1], t.n[2], attributes);
        box.AddTriangle(t.v[0], t.v[1], t.v[2], t.v[3], t.v[4], t.v[5], t.v[6], t.v[7], t.v[8],
                        t.n[0], t.n[1], t.n[2], QELVizVoxelTree::FaceClamp::Area(t.v));
    }
    if (c.triangleCount > 0)
    {
        EXPECT_EQ(box.GetDepth(), tree.GetNbLevels() + 1) << "the triangles reach the leaves";
    }

    const RepPtr treeRep(tree.BuildRep());
    const RepPtr boxRep(box.BuildRep());
    ASSERT_NE(treeRep, nullptr);
    ASSERT_NE(boxRep, nullptr);
    ExpectSameRep(*treeRep, *boxRep);
}

INSTANTIATE_TEST_SUITE_P(
    SeededMeshes, VoxelBoxTreeAgreement,
    testing::Values(
        Case{"no_triangles", 1, {0, 0, 0}, {100, 20, 5}, 10.0f, 0, Mix::Scattered},
        Case{"one_triangle", 2, {0, 0, 0}, {100, 20, 5}, 10.0f, 1, Mix::Scattered},
        Case{"scattered_flat_box", 3, {0, 0, 0}, {100, 20, 5}, 10.0f, 1000, Mix::Scattered},
        Case{"scattered_fine", 4, {-64, -64, -64}, {64, 64, 64}, 2.0f, 1500, Mix::Scattered},
        Case{"scattered_offset_box",
             5,
             {-30.3f, 10.7f, 5.1f},
             {41.9f, 30.2f, 60.6f},
             3.0f,
             400,
             Mix::Scattered},
        Case{"grid_contacts", 6, {0, 0, 0}, {64, 64, 64}, 8.0f, 300, Mix::OnCellFaces},
        Case{"grid_contacts_fine", 7, {-16, 0, 16}, {16, 32, 48}, 1.0f, 200, Mix::OnCellFaces},
        Case{"area_ties_and_degenerates",
             8,
             {0, 0, 0},
             {100, 100, 100},
             5.0f,
             1200,
             Mix::Competing}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

class FlatModelThroughBothOctrees : public testing::TestWithParam<flatmodels::Model>
{
};

TEST_P(FlatModelThroughBothOctrees, KeepsEveryCoveredCellAndTheOctreesAgree)
{
    const flatmodels::Model& m = GetParam();
    const SizeLimitScope limit(m.sizeInMM);
    QELMathPointf min;
    QELMathPointf max;
    flatmodels::Bounds(m, min, max);
    QELVizVoxelTree tree(min, max, 1);
    const unsigned int n = tree.GetNbLevels();
    ASSERT_GE(n, 2u);
    for (const flatmodels::Triangle& t : flatmodels::Triangles(m))
    {
        tree.AddTriangle(t.v[0], t.v[1], t.v[2], t.v[3], t.v[4], t.v[5], t.v[6], t.v[7], t.v[8],
                         t.n[0], t.n[1], t.n[2], QELGraphicAttributeSet());
    }
    const RepPtr treeRep(tree.BuildRep());
    ASSERT_NE(treeRep, nullptr);
    const QELMathPointf center = treeRep->GetCenter();
    float extent = max.x - min.x;
    extent = max.y - min.y > extent ? max.y - min.y : extent;
    extent = max.z - min.z > extent ? max.z - min.z : extent;
    const float half = extent * 0.5f;

    const std::set<flatmodels::Cell> expected = flatmodels::ExpectedCells(m, min, half, n);
    EXPECT_TRUE(flatmodels::MissingCells(tree, n, expected).empty())
        << "the tree lost cells of its flat geometry";
    EXPECT_EQ(tree.GetNbBoxes(n - 1), expected.size()) << "and made no cell beside them";

    const QELVizVoxelTree::FaceClamp clamp(min, max, center, half, static_cast<int>(n));
    const auto box = FillBox(m, center, half, n, &clamp);
    ASSERT_EQ(box->GetDepth(), n + 1) << "the box reaches its finest level";
    const RepPtr boxRep(box->BuildRep());
    ASSERT_NE(boxRep, nullptr);
    ExpectSameRep(*treeRep, *boxRep);

    if (m.planeBelowRootFace)
    {
        const auto raw = FillBox(m, center, half, n, nullptr);
        EXPECT_LT(FinestNodes(*raw, n), expected.size())
            << "the model no longer shows the rounding it stands for";
    }
}

INSTANTIATE_TEST_SUITE_P(FlatModels, FlatModelThroughBothOctrees,
                         testing::ValuesIn(flatmodels::FlatModels()),
                         [](const testing::TestParamInfo<flatmodels::Model>& param)
                         { return param.param.name; });
