// Seeded random properties of the voxel tree. On a dyadic lattice (integer coordinates
// in a 0..64 box, so every single-precision product and sum is exact) the leaves must be
// exactly the finest-grid cells whose closed cube the triangle meets, found by brute force
// with the same cube test; degenerate triangles (repeated or collinear vertices) are mixed
// in. On arbitrary coordinates the nodes of every depth must equal those of a slow literal
// descent (QELVizLiteralTree.h), and shuffling the insertion order must not change a
// byte. Random plates, flat on one axis, must keep every cell their plane covers.
#include "QELVizFlatModels.h"
#include "QELVizLiteralTree.h"
#include "QELVizVoxelTreeTestSupport.h"

#include "QELVizTriangleCube.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

using namespace treetest;

namespace
{
constexpr int kLatticeLevels = 4; // 0..64 with limit 4: leaves of side 4
constexpr std::uint32_t kLatticeCells = 1u << kLatticeLevels;

Triangle LatticeTriangle(std::mt19937& rng)
{
    // Mostly near the box, some corners outside it, snapped to integers or cell faces.
    std::uniform_int_distribution<int> coordinate(-8, 72);
    std::uniform_int_distribution<int> kind(0, 9);
    Triangle t = {};
    for (float& v : t.v)
    {
        v = static_cast<float>(coordinate(rng));
    }
    const int k = kind(rng);
    if (k == 0)
    {
        std::copy(t.v, t.v + 3, t.v + 3); // two vertices coincide
    }
    else if (k == 1)
    {
        std::copy(t.v, t.v + 3, t.v + 3); // a single point
        std::copy(t.v, t.v + 3, t.v + 6);
    }
    else if (k == 2)
    {
        for (int a = 0; a < 3; ++a) // collinear: P2 = 2 P1 - P0
        {
            t.v[6 + a] = 2.0f * t.v[3 + a] - t.v[a];
        }
    }
    else if (k == 3)
    {
        for (int a = 0; a < 3; ++a) // small, so the inside shortcut carries it down
        {
            t.v[3 + a] = t.v[a] + 1.0f;
            t.v[6 + a] = t.v[a] + (a == 1 ? 2.0f : 0.0f);
        }
    }
    t.n[2] = 1.0f;
    return t;
}

std::set<Cell> BruteForceLeaves(const Triangle& t, const QELMathPointf& rootCenter, float rootHalf)
{
    std::set<Cell> cells;
    const float* v = t.v;
    for (std::uint32_t i = 0; i < kLatticeCells; ++i)
    {
        for (std::uint32_t j = 0; j < kLatticeCells; ++j)
        {
            for (std::uint32_t k = 0; k < kLatticeCells; ++k)
            {
                QELMathPointf c;
                float h = 0.0f;
                CellCube(rootCenter, rootHalf, kLatticeLevels, {i, j, k}, c, h);
                if (TriangleCubeOverlap(c, h, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                                        v[8]) != 0)
                {
                    cells.insert({i, j, k});
                }
            }
        }
    }
    return cells;
}

std::set<Cell> TreeLeaves(QELVizVoxelTree& tree)
{
    RepPtr rep(tree.BuildRep());
    EXPECT_NE(rep, nullptr);
    if (rep == nullptr)
    {
        return {};
    }
    const Decoded d = Decode(*rep);
    EXPECT_TRUE(d.consistent);
    if (d.cells.size() != static_cast<std::size_t>(kLatticeLevels))
    {
        return {};
    }
    return std::set<Cell>(d.cells.back().begin(), d.cells.back().end());
}

TEST(VoxelTreeProperty, LeavesEqualTheBruteForceGridOnADyadicLattice)
{
    const SizeLimit limit(4.0f);
    const QELMathPointf min(0, 0, 0);
    const QELMathPointf max(64, 64, 64);
    const QELMathPointf rootCenter(32, 32, 32);
    std::mt19937 rng(20261222u);
    std::set<Cell> unionExpected;
    auto together = MakeTree(min, max);
    ASSERT_EQ(together->GetNbLevels(), static_cast<unsigned int>(kLatticeLevels));
    for (int trial = 0; trial < 300; ++trial)
    {
        const Triangle t = LatticeTriangle(rng);
        SCOPED_TRACE(::testing::Message()
                     << "trial " << trial << ": (" << t.v[0] << "," << t.v[1] << "," << t.v[2]
                     << ") (" << t.v[3] << "," << t.v[4] << "," << t.v[5] << ") (" << t.v[6] << ","
                     << t.v[7] << "," << t.v[8] << ")");
        const std::set<Cell> expected = BruteForceLeaves(t, rootCenter, 32.0f);
        auto alone = MakeTree(min, max);
        Insert(*alone, t);
        if (expected.empty())
        {
            EXPECT_EQ(alone->GetNbBoxes(kLatticeLevels - 1), 0u);
        }
        else
        {
            EXPECT_EQ(TreeLeaves(*alone), expected);
        }
        Insert(*together, t);
        unionExpected.insert(expected.begin(), expected.end());
    }
    EXPECT_EQ(TreeLeaves(*together), unionExpected) << "leaves of all triangles together";
}

TEST(VoxelTreeProperty, NodesEqualALiteralDescentOnArbitraryFloats)
{
    // A corner off every round number, so centres and faces round at every depth. The
    // triangles stay clear of the box faces, where the root-face clamp would move them.
    const SizeLimit limit(10.0f);
    const QELMathPointf min(-13.37f, 4.21f, 100.03f);
    const QELMathPointf max(187.9f, 77.7f, 203.3f);
    auto probe = MakeTree(min, max);
    const int levels = static_cast<int>(probe->GetNbLevels());
    ASSERT_EQ(levels, 5);
    RepPtr empty(probe->BuildRep());
    ASSERT_NE(empty, nullptr);
    const QELMathPointf rootCenter = empty->GetCenter();
    const float rootHalf = (max.x - min.x) * 0.5f;

    std::mt19937 rng(4242u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<std::uint32_t> cellIndex(2, 29);
    for (int trial = 0; trial < 200; ++trial)
    {
        SCOPED_TRACE(::testing::Message() << "trial " << trial);
        Triangle t = {};
        if (trial % 2 == 0)
        {
            // Random size and place.
            for (int a = 0; a < 3; ++a)
            {
                const float centre = min[a] + 5.0f + (max[a] - min[a] - 10.0f) * unit(rng);
                for (int k = 0; k < 3; ++k)
                {
                    t.v[3 * k + a] = centre + 30.0f * (unit(rng) - 0.5f);
                }
            }
        }
        else
        {
            // Vertices on the computed faces and corners of leaf cells, where the lanes'
            // rounding must match the scalar tests exactly.
            const Cell cell = {cellIndex(rng), cellIndex(rng) % 12 + 2, cellIndex(rng) % 18 + 2};
            QELMathPointf c;
            float h = 0.0f;
            CellCube(rootCenter, rootHalf, levels, cell, c, h);
            for (int k = 0; k < 3; ++k)
            {
                for (int a = 0; a < 3; ++a)
                {
                    const int pick = static_cast<int>(unit(rng) * 3.0f);
                    t.v[3 * k + a] = pick == 0 ? c[a] - h : (pick == 1 ? c[a] + h : c[a]);
                }
            }
        }
        t.n[2] = 1.0f;
        LiteralTree model(levels);
        model.Add(t, rootCenter, rootHalf);
        const std::vector<std::set<Cell>> expected = model.CellsPerDepth();

        auto tree = MakeTree(min, max);
        Insert(*tree, t);
        RepPtr rep(tree->BuildRep());
        ASSERT_NE(rep, nullptr);
        const Decoded d = Decode(*rep);
        for (int depth = 0; depth < levels; ++depth)
        {
            const std::size_t at = static_cast<std::size_t>(depth);
            const std::set<Cell> got = d.cells.size() > at
                                           ? std::set<Cell>(d.cells[at].begin(), d.cells[at].end())
                                           : std::set<Cell>();
            EXPECT_EQ(got, expected[at]) << "cells of depth " << depth + 1;
        }
    }
}

TEST(VoxelTreeProperty, InsertionOrderDoesNotChangeTheEncoding)
{
    // Arbitrary single-precision coordinates on a box whose corner is not round, so the
    // root-face clamp and rounding at shared faces are in play; areas are all distinct.
    const SizeLimit limit(10.0f);
    const QELMathPointf min(-13.37f, 4.21f, 100.03f);
    const QELMathPointf max(187.9f, 77.7f, 203.3f);
    for (const unsigned seed : {1u, 2u, 3u})
    {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<Triangle> triangles(400);
        for (std::size_t n = 0; n < triangles.size(); ++n)
        {
            Triangle& t = triangles[n];
            // Centred anywhere in the box, up to 40 across, some flat on a box face.
            float centre[3];
            for (int a = 0; a < 3; ++a)
            {
                centre[a] = min[a] + (max[a] - min[a]) * unit(rng);
            }
            if (n % 10 == 0)
            {
                centre[n % 3] = (n % 20 == 0) ? min[n % 3] : max[n % 3];
            }
            for (int k = 0; k < 3; ++k)
            {
                for (int a = 0; a < 3; ++a)
                {
                    const bool flat = n % 10 == 0 && a == static_cast<int>(n % 3);
                    t.v[3 * k + a] = flat ? centre[a] : centre[a] + 40.0f * (unit(rng) - 0.5f);
                }
            }
            for (float& c : t.n)
            {
                c = unit(rng) - 0.5f;
            }
        }
        auto ordered = MakeTree(min, max);
        for (const Triangle& t : triangles)
        {
            Insert(*ordered, t);
        }
        std::shuffle(triangles.begin(), triangles.end(), rng);
        auto shuffled = MakeTree(min, max);
        for (const Triangle& t : triangles)
        {
            Insert(*shuffled, t);
        }
        RepPtr a(ordered->BuildRep());
        RepPtr b(shuffled->BuildRep());
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        const Decoded da = Decode(*a);
        const Decoded db = Decode(*b);
        ASSERT_EQ(da.bytes.size(), ordered->GetNbLevels());
        EXPECT_EQ(da.bytes, db.bytes);
        EXPECT_EQ(da.normals, db.normals);
        for (unsigned int level = 0; level < ordered->GetNbLevels(); ++level)
        {
            EXPECT_EQ(ordered->GetNbBoxes(level), shuffled->GetNbBoxes(level));
        }
    }
}
} // namespace

// Random plates: a rectangle in a random axis plane at a random offset, of random extents,
// is its own bounding box, so its plane is a face of the root cube whatever the rounding of
// the root centre; every finest cell it covers must exist, and no other.
TEST(VoxelTreeProperty, RandomPlatesKeepEveryCoveredCell)
{
    std::mt19937 rng(20261224);
    std::uniform_real_distribution<float> offset(-500.0f, 500.0f);
    std::uniform_real_distribution<float> extent(2.0f, 40.0f);
    std::uniform_int_distribution<int> axis(0, 2);
    std::uniform_int_distribution<int> size(0, 2);
    const float sizes[3] = {0.25f, 0.5f, 1.5f};
    for (int plate = 0; plate < 100; ++plate)
    {
        flatmodels::Model m;
        m.name = "plate " + std::to_string(plate);
        m.sizeInMM = sizes[size(rng)];
        const float lo[2] = {offset(rng), offset(rng)};
        const float plane = offset(rng);
        const float ext[2] = {extent(rng), extent(rng)};
        m.rectangles = {{axis(rng), plane, {lo[0], lo[1]}, {lo[0] + ext[0], lo[1] + ext[1]}}};
        m.planeBelowRootFace = false;
        SCOPED_TRACE(m.name);

        const SizeLimit limit(m.sizeInMM);
        QELMathPointf min;
        QELMathPointf max;
        flatmodels::Bounds(m, min, max);
        auto tree = MakeTree(min, max);
        const unsigned int n = tree->GetNbLevels();
        ASSERT_GE(n, 1u);
        for (const flatmodels::Triangle& t : flatmodels::Triangles(m))
        {
            Insert(*tree, {{t.v[0], t.v[1], t.v[2], t.v[3], t.v[4], t.v[5], t.v[6], t.v[7], t.v[8]},
                           {t.n[0], t.n[1], t.n[2]}});
        }
        float largest = max.x - min.x;
        largest = max.y - min.y > largest ? max.y - min.y : largest;
        largest = max.z - min.z > largest ? max.z - min.z : largest;
        const std::set<flatmodels::Cell> expected =
            flatmodels::ExpectedCells(m, min, largest * 0.5f, n);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(flatmodels::MissingCells(*tree, n, expected).empty())
            << "a plate lost cells of its plane";
        EXPECT_EQ(tree->GetNbBoxes(n - 1), expected.size());
    }
}
