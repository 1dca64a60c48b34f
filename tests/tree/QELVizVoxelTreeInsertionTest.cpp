// Triangle insertion into the voxel tree: which nodes a triangle creates, in which
// order they are numbered, which normal each node keeps, and the root-face clamp.
// Fixture boxes put the root cube on round numbers (0..80 with limit 10: 3 levels,
// leaves of side 10) so the expected cells can be read off the coordinates.
#include "QELVizVoxelTreeTestSupport.h"

#include "QELVizTriangleCube.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

using namespace treetest;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::unique_ptr<QELVizVoxelTree> MakeCube80()
{
    const SizeLimit limit(10.0f);
    return MakeTree(QELMathPointf(0, 0, 0), QELMathPointf(80, 80, 80));
}

std::vector<unsigned int> Counts(QELVizVoxelTree& tree)
{
    std::vector<unsigned int> counts;
    for (unsigned int level = 0; level < tree.GetNbLevels(); ++level)
    {
        counts.push_back(tree.GetNbBoxes(level));
    }
    return counts;
}

QELMathPointf NormalOf(const QELVizVoxelTree& tree, unsigned int depth, unsigned int node)
{
    QELMathPointf normal;
    float weight = 0.0f;
    EXPECT_TRUE(tree.GetNodeNormal(depth, node, normal, weight));
    return normal;
}

TEST(VoxelTreeInsertion, TriangleStrictlyInsideOneLeafCreatesOneNodePerLevel)
{
    auto tree = MakeCube80();
    Insert(*tree, SmallTriangle(45.0f, 15.0f, 65.0f, 2.0f));
    EXPECT_EQ(Counts(*tree), (std::vector<unsigned int>{1, 1, 1}));
    // Root (40,40,40): octant +x -y +z = 5; then (60,20,60): -x -y +z = 4; then (50,10,70):
    // -x +y -z = 2.
    EXPECT_EQ(tree->GetChild(0, 0, 5), 0);
    EXPECT_EQ(tree->GetChild(1, 0, 4), 0);
    EXPECT_EQ(tree->GetChild(2, 0, 2), 0);
    ExpectConsistentNumbering(*tree);
}

TEST(VoxelTreeInsertion, TrianglesThatMissTheRootOrRepeatChangeNothing)
{
    struct MissCase
    {
        const char* name;
        Triangle triangle;
    };
    const MissCase cases[] = {
        {"beyond the high faces", SmallTriangle(120.0f, 40.0f, 40.0f, 5.0f)},
        {"below the low faces", SmallTriangle(40.0f, 40.0f, -0.5f, 5.0f)},
        {"a hair above the top", SmallTriangle(40.0f, 40.0f, 80.0001f, 5.0f)},
        // The other two vertices inside one leaf: the bounds per axis, taken as minima and
        // maxima, can drop a NaN of the first vertex.
        {"a NaN in the first vertex", {{kNaN, 41, 41, 42, 41, 41, 41, 42, 41}, {0, 0, 1}}},
        {"a NaN in the last vertex", {{41, 41, 41, 42, 41, 41, 41, 42, kNaN}, {0, 0, 1}}},
    };
    for (const MissCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto tree = MakeCube80();
        Insert(*tree, c.triangle);
        EXPECT_EQ(Counts(*tree), (std::vector<unsigned int>{0, 0, 0}));
        QELMathPointf normal;
        float weight = -1.0f;
        ASSERT_TRUE(tree->GetNodeNormal(0, 0, normal, weight));
        EXPECT_EQ(weight, 0.0f) << "a missing triangle weighed the root";
    }

    auto tree = MakeCube80();
    const Triangle t = {{5, 5, 5, 75, 5, 5, 5, 75, 75}, {1, 2, 3}};
    Insert(*tree, t);
    const std::vector<unsigned int> once = Counts(*tree);
    RepPtr first(tree->BuildRep());
    Insert(*tree, {{5, 5, 5, 75, 5, 5, 5, 75, 75}, {-3, 2, 1}});
    EXPECT_EQ(Counts(*tree), once) << "the same triangle created nodes twice";
    RepPtr second(tree->BuildRep());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const Decoded a = Decode(*first);
    const Decoded b = Decode(*second);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.normals, b.normals) << "an equal area replaced the first normal";
}

TEST(VoxelTreeInsertion, ContactWithACubeFaceCreatesTheCubesOnBothSides)
{
    // A triangle in the plane x = 40 touches the root's -x and +x octants alike.
    auto tree = MakeCube80();
    Insert(*tree, {{40, 41, 41, 40, 42, 41, 40, 41, 42}, {1, 0, 0}});
    EXPECT_EQ(tree->GetChild(0, 0, 6), 0) << "-x side of the contact";
    EXPECT_EQ(tree->GetChild(0, 0, 7), 1) << "+x side of the contact";
    EXPECT_EQ(tree->GetNbBoxes(0), 2u);
    EXPECT_EQ(tree->GetNbBoxes(2), 2u);
}

TEST(VoxelTreeInsertion, NodesAreNumberedInCreationOrder)
{
    // A lies in the +x -z quarter and crosses y = 40, so it reaches octants 1 and 3, which
    // share that face; B, inserted second, reaches octant 0 only.
    auto tree = MakeCube80();
    Insert(*tree, SmallTriangle(60.0f, 40.0f, 20.0f, 5.0f));
    Insert(*tree, SmallTriangle(20.0f, 20.0f, 20.0f, 5.0f));
    EXPECT_EQ(tree->GetChild(0, 0, 1), 0);
    EXPECT_EQ(tree->GetChild(0, 0, 3), 1);
    EXPECT_EQ(tree->GetChild(0, 0, 0), 2);
    EXPECT_EQ(tree->GetNbBoxes(0), 3u);
    for (const int absent : {2, 4, 5, 6, 7})
    {
        EXPECT_EQ(tree->GetChild(0, 0, absent), -1) << "octant " << absent;
    }
    ExpectConsistentNumbering(*tree);
}

TEST(VoxelTreeInsertion, NodeKeepsTheNormalOfItsHeaviestTriangleAsPassed)
{
    // All three triangles pass through the same depth-1 node (octant 0, centre (20,20,20)).
    struct WeightCase
    {
        const char* name;
        std::vector<Triangle> triangles;
        QELMathPointf nodeNormal;
        float nodeWeight;
    };
    const Triangle small = SmallTriangle(20, 20, 20, 1.0f, 3.0f);             // area 2
    const Triangle large = SmallTriangle(20, 20, 20, 4.0f, -7.0f);            // area 32
    const Triangle equal = {{18, 19, 20, 20, 19, 20, 19, 21, 20}, {0, 5, 0}}; // area 2
    const Triangle flat = {{10, 10, 10, 30, 30, 30, 20, 20, 20}, {9, 9, 9}};  // zero area
    const WeightCase cases[] = {
        {"larger later wins", {small, large}, QELMathPointf(0, 0, -7.0f), 32.0f},
        {"larger first stays", {large, small}, QELMathPointf(0, 0, -7.0f), 32.0f},
        {"equal area: first stays", {small, equal}, QELMathPointf(0, 0, 3.0f), 2.0f},
        {"equal area: first stays, reversed", {equal, small}, QELMathPointf(0, 5, 0), 2.0f},
        {"zero area sets no normal", {flat}, QELMathPointf(0, 0, 0), 0.0f},
        {"zero area cannot replace", {small, flat}, QELMathPointf(0, 0, 3.0f), 2.0f},
    };
    for (const WeightCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto tree = MakeCube80();
        for (const Triangle& t : c.triangles)
        {
            Insert(*tree, t);
        }
        for (unsigned int depth = 0; depth < 2; ++depth)
        {
            QELMathPointf normal;
            float weight = -1.0f;
            ASSERT_TRUE(tree->GetNodeNormal(depth, 0, normal, weight));
            EXPECT_EQ(weight, c.nodeWeight) << "depth " << depth;
            EXPECT_EQ(normal.x, c.nodeNormal.x) << "depth " << depth;
            EXPECT_EQ(normal.y, c.nodeNormal.y) << "depth " << depth;
            EXPECT_EQ(normal.z, c.nodeNormal.z) << "depth " << depth;
        }
    }
}

TEST(VoxelTreeInsertion, ZeroAreaTrianglesStillCreateEveryNodeTheyTouch)
{
    auto segment = MakeCube80();
    Insert(*segment, {{5, 5, 5, 75, 5, 5, 5, 5, 5}, {0, 0, 1}});
    EXPECT_EQ(segment->GetNbBoxes(0), 2u) << "a segment along x crosses x = 40";
    EXPECT_EQ(segment->GetNbBoxes(2), 8u) << "and eight leaves of side 10";

    auto point = MakeCube80();
    Insert(*point, {{45, 45, 45, 45, 45, 45, 45, 45, 45}, {0, 0, 1}});
    EXPECT_EQ(Counts(*point), (std::vector<unsigned int>{1, 1, 1}));
    EXPECT_EQ(NormalOf(*point, 0, 0).z, 0.0f);
    ExpectConsistentNumbering(*segment);
}

// Root cube x from 147.199997 computes its low face as 147.200012 and min - centre falls
// below -half, so the box's own x = min face meets no cube without the clamp.
TEST(VoxelTreeInsertion, FaceInTheBoxMinimumPlaneReachesItsCells)
{
    const SizeLimit limit(10.0f);
    const QELMathPointf min(147.199997f, 2.0f, 270.5f);
    const QELMathPointf max(309.580017f, 164.380005f, 432.880005f);
    auto tree = MakeTree(min, max);
    ASSERT_EQ(tree->GetNbLevels(), 5u);
    const float x = min.x;
    const Triangle face[2] = {
        {{x, min.y, min.z, x, max.y, min.z, x, max.y, max.z}, {-1, 0, 0}},
        {{x, min.y, min.z, x, max.y, max.z, x, min.y, max.z}, {-1, 0, 0}},
    };

    // The fault being mended: with the raw coordinates no leaf cube accepts the face.
    RepPtr empty(tree->BuildRep());
    ASSERT_NE(empty, nullptr);
    const QELMathPointf rootCenter = empty->GetCenter();
    const float rootHalf = (max.x - min.x) * 0.5f;
    std::set<Cell> expected;
    int rawHits = 0;
    for (std::uint32_t j = 0; j < 32; ++j)
    {
        for (std::uint32_t k = 0; k < 32; ++k)
        {
            for (std::uint32_t i = 0; i < 2; ++i)
            {
                QELMathPointf c;
                float h = 0.0f;
                CellCube(rootCenter, rootHalf, 5, {i, j, k}, c, h);
                for (const Triangle& t : face)
                {
                    const float* v = t.v;
                    rawHits += TriangleCubeOverlap(c, h, v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                                                   v[7], v[8]);
                }
            }
            expected.insert({0, j, k});
        }
    }
    ASSERT_EQ(rawHits, 0) << "the box no longer shows the rounding this test is about";

    for (const Triangle& t : face)
    {
        Insert(*tree, t);
    }
    RepPtr rep(tree->BuildRep());
    ASSERT_NE(rep, nullptr);
    const Decoded decoded = Decode(*rep);
    ASSERT_EQ(decoded.cells.size(), 5u);
    const std::set<Cell> leaves(decoded.cells[4].begin(), decoded.cells[4].end());
    EXPECT_EQ(leaves, expected) << "the face should cover all 32 x 32 cells of column x = 0";
}

TEST(VoxelTreeInsertion, ClampLeavesCoordinatesAwayFromTheBoxFacesAlone)
{
    // Same box; a triangle just outside the box's x = min face is not pulled onto it.
    const SizeLimit limit(10.0f);
    const QELMathPointf min(147.199997f, 2.0f, 270.5f);
    const QELMathPointf max(309.580017f, 164.380005f, 432.880005f);
    auto tree = MakeTree(min, max);
    const float outside = 147.19998f;
    ASSERT_LT(outside, min.x);
    Insert(*tree, {{outside, 10, 280, outside, 20, 280, outside, 10, 290}, {-1, 0, 0}});
    EXPECT_EQ(tree->GetNbBoxes(0), 0u);
}
} // namespace
