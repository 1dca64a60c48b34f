// Box insertion: depth against the half size / minimum rule, refusal of boxes
// without a sound floor, misses that must leave children alone, the strict
// weight rule, CreateChild and the destruction of very deep subtrees.
// Root boxes are centred at the origin unless a case says otherwise; octant k
// is bit 0 +x, bit 1 +y, bit 2 +z. Normals are read back packed, level 0 first.
#include "QELVizVoxelBox.h"
#include "QELVizBoxTestTriangles.h"
#include "QELVizVoxelGeometry.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Inserts triangles with known positions into boxes of known size, then reads the tree back
// through its child slots, depth and packed normals. GetDepth tells how far refinement went and
// counts only levels that hold triangles, while CountChildren counts every filled slot, so
// together they tell empty children from real ones. Cases that need a particular tree build it
// with AddToBox or CreateChild first and keep child pointers, to see whether a later call replaced
// a node.
const QELMathPointf kOrigin(0.0f, 0.0f, 0.0f);
const QELMathPointf kAxisX(1.0f, 0.0f, 0.0f);
const QELMathPointf kAxisY(0.0f, 1.0f, 0.0f);
// Every ordered comparison with NaN is false, so NaN sizes, vertices and weights test which way
// each check falls.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

unsigned short Packed(const QELMathPointf& unit)
{
    return QELVizCompressNormal(unit.x, unit.y, unit.z);
}

// GetNormalLevel is given no buffer size, so nodeCount must be at least the number of nodes in the
// level.
std::vector<unsigned short> NormalsOfLevel(QELVizVoxelBox& box, int level, int nodeCount)
{
    std::vector<unsigned short> normals(static_cast<size_t>(nodeCount), 0xFFFF);
    int count = 0;
    box.GetNormalLevel(level, 0, normals.data(), count);
    EXPECT_EQ(count, nodeCount) << "one normal per node of the level";
    return normals;
}

// Counts filled slots, whether or not the child holds triangles.
int CountChildren(QELVizVoxelBox& box)
{
    int present = 0;
    for (int k = 0; k < 8; ++k)
    {
        present += box.GetChildren()[k] != nullptr ? 1 : 0;
    }
    return present;
}

// The number of levels a root of half size h and minimum m can have, by the
// same float halving as the octant placement.
unsigned int LevelsByHalving(float halfSize, float minHalfSize)
{
    unsigned int levels = 0;
    float h = halfSize;
    // For 8 and 1.5 the loop counts 8, 4 and 2 and stops at 1, giving 3. The minimum must be
    // positive and the half size finite: with minimum 0, h would shrink to 0 and the test 0 >= 0
    // would hold for ever.
    while (h >= minHalfSize)
    {
        ++levels;
        h *= 0.5f;
    }
    return levels;
}
} // namespace

// ---------------------------------------------------------------------------
// Depth and refusal

TEST(VoxelBoxDepth, FollowsHalfSizeAndMinimum)
{
    struct Case
    {
        const char* name;
        float halfSize;
        float minHalfSize;
        unsigned int depth;
    };
    // A small triangle near (0.5, 0.5, 0.5) lies inside one cube of every level:
    // half sizes 8, 4, 2, 1 around centres 0, 4, 2, 1 on each axis.
    const Case cases[] = {
        {"minimum 1 reaches four levels", 8.0f, 1.0f, 4},
        {"minimum 1.5 stops at half size 2", 8.0f, 1.5f, 3},
        {"minimum 2 is still reached", 8.0f, 2.0f, 3},
        {"minimum equal to the half size", 8.0f, 8.0f, 1},
        {"minimum just below the half size", 8.0f, 7.99f, 1},
        {"minimum 0.25", 8.0f, 0.25f, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QELVizVoxelBox box(kOrigin, c.halfSize, c.minHalfSize);
        // In the row with minimum 0.25 the last split falls at 0.5, through the triangle, so
        // several finest cubes take it. The depth is still 6, since it counts levels and not
        // nodes.
        EXPECT_EQ(AddToBox(box, SmallTriangleAround(QELMathPointf(0.5f, 0.5f, 0.5f), 0.01f)), 1);
        EXPECT_EQ(box.HasTriangles(), 1);
        EXPECT_EQ(box.GetDepth(), c.depth);
        // With minimum 8 or 7.99 the children would have half size 4, so none may remain after the
        // insertion.
        if (c.depth == 1)
        {
            EXPECT_EQ(CountChildren(box), 0) << "would-be children below the minimum are deleted";
        }
    }
}

TEST(VoxelBoxDepth, BoxWithoutChildrenOrWithEmptyChildrenHasDepthOne)
{
    QELVizVoxelBox box(kOrigin, 8.0f, 1.0f);
    EXPECT_EQ(box.GetDepth(), 1u);
    for (int k = 0; k < 8; ++k)
    {
        // CreateChild fills the slots without adding a triangle, which gives eight children and
        // still only one level.
        QELVizVoxelBox::CreateChild(box, box.GetChildren()[k], k);
    }
    EXPECT_EQ(CountChildren(box), 8);
    EXPECT_EQ(box.GetDepth(), 1u) << "children that hold no triangles are not levels";
}

TEST(VoxelBoxDepth, ExtremeSizeRatiosStayWithinTheFloatRange)
{
    struct Case
    {
        const char* name;
        float halfSize;
        float minHalfSize;
        // True when halving never leaves the normal float range, so that the level count can be
        // predicted exactly.
        bool exact;
    };
    const Case cases[] = {
        {"1e30 over 1e-30", 1e30f, 1e-30f, true},
        {"largest float over smallest subnormal", FLT_MAX, std::numeric_limits<float>::denorm_min(),
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QELVizVoxelBox box(kOrigin, c.halfSize, c.minHalfSize);
        // Around the origin, the corner every level's central cubes share.
        const float radius = 4.0f * c.minHalfSize;
        ASSERT_EQ(AddToBox(box, SmallTriangleAround(kOrigin, radius)), 1);
        const unsigned int depth = box.GetDepth();
        // The largest float is just under 2^128 and the smallest subnormal is 2^-149: about 277
        // halvings, and the root makes 278 levels.
        EXPECT_LE(depth, 278u) << "no float half size and minimum allow more levels";
        if (c.exact)
        {
            // 1e30 over 1e-30 is a ratio of about 2^199.3, so 199 halvings stay at or above the
            // minimum, which makes 200 levels.
            EXPECT_EQ(depth, LevelsByHalving(c.halfSize, c.minHalfSize));
        }
        else
        {
            // Near the smallest subnormal, halving and the placement of centres round, so only a
            // range is required here.
            EXPECT_GE(depth, 270u);
        }
    }
}

TEST(VoxelBoxRefusal, BoxWithoutSoundSizesRefusesEveryTriangle)
{
    struct Case
    {
        const char* name;
        float halfSize;
        float minHalfSize;
    };
    // A zero or negative minimum would never stop the halving. NaN fails every comparison, and an
    // infinite half size stays infinite however often it is halved.
    const Case cases[] = {
        {"minimum above the half size", 8.0f, 9.0f},
        {"minimum zero", 8.0f, 0.0f},
        {"minimum negative", 8.0f, -1.0f},
        {"minimum NaN", 8.0f, kNaN},
        {"minimum infinite", 8.0f, kInf},
        {"half size infinite", kInf, 1.0f},
        {"half size NaN", kNaN, 1.0f},
        {"half size negative", -8.0f, 1.0f},
    };
    // One triangle inside the cube and one cutting through it.
    const BoxTestTriangle inside = SmallTriangleAround(QELMathPointf(0.5f, 0.5f, 0.5f), 0.01f);
    // Both triangles meet a cube of half size 8 at the origin, so with valid sizes they would be
    // accepted; the refusals below come from the sizes and not from a miss.
    const BoxTestTriangle across = SmallTriangleAround(kOrigin, 20.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QELVizVoxelBox box(kOrigin, c.halfSize, c.minHalfSize);
        EXPECT_EQ(AddToBox(box, inside), 0);
        EXPECT_EQ(AddToBox(box, across), 0);
        EXPECT_EQ(box.HasTriangles(), 0);
        EXPECT_EQ(CountChildren(box), 0);
        // A refusal leaves the box as it was made: no triangles, no children, and the root as its
        // only level.
        EXPECT_EQ(box.GetDepth(), 1u);
    }
    QELVizVoxelBox defaultBox;
    EXPECT_EQ(AddToBox(defaultBox, across), 0) << "a default box has no floor to refine to";
    EXPECT_EQ(defaultBox.HasTriangles(), 0);
}

// ---------------------------------------------------------------------------
// Acceptance and misses

TEST(VoxelBoxInsertion, AcceptsContactAndRejectsMisses)
{
    struct Case
    {
        const char* name;
        BoxTestTriangle triangle;
        int accepted;
    };
    // The cube is closed, so one vertex on the face x = 8 is enough, while a triangle in the plane
    // z = 8.001 is outside. A NaN vertex counts as a miss.
    const Case cases[] = {
        {"inside", SmallTriangleAround(QELMathPointf(1.0f, 2.0f, 3.0f), 0.5f), 1},
        {"larger than the cube, through it", SmallTriangleAround(kOrigin, 100.0f), 1},
        {"touching the face x = 8 in one vertex",
         {{8.0f, 0.0f, 0.0f, 12.0f, 1.0f, 0.0f, 12.0f, -1.0f, 0.0f}},
         1},
        {"beside the cube", SmallTriangleAround(QELMathPointf(20.0f, 0.0f, 0.0f), 1.0f), 0},
        {"just past the face z = 8", SmallTriangleAround(QELMathPointf(0.0f, 0.0f, 8.001f), 1.0f),
         0},
        {"NaN vertex", {{kNaN, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QELVizVoxelBox box(kOrigin, 8.0f, 2.0f);
        EXPECT_EQ(AddToBox(box, c.triangle), c.accepted);
        EXPECT_EQ(box.HasTriangles(), c.accepted);
        if (c.accepted == 0)
        {
            EXPECT_EQ(CountChildren(box), 0) << "a rejected triangle creates no child";
        }
    }
}

TEST(VoxelBoxInsertion, MissInAnOctantKeepsOnlyChildrenHoldingTriangles)
{
    QELVizVoxelBox box(kOrigin, 8.0f, 2.0f);
    ASSERT_EQ(AddToBox(box, SmallTriangleAround(QELMathPointf(-5.0f, -5.0f, -5.0f), 0.5f)), 1);
    // Kept to check by address that the later insertion leaves this very node in place and does
    // not rebuild it.
    QELVizVoxelBox* held = box.GetChildren()[0];
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(CountChildren(box), 1);
    // An outside child without triangles in octant 3.
    QELVizVoxelBox::CreateChild(box, box.GetChildren()[3], 3);
    ASSERT_NE(box.GetChildren()[3], nullptr);

    // Accepted by the root, missed by octants 0 and 3.
    ASSERT_EQ(AddToBox(box, SmallTriangleAround(QELMathPointf(5.0f, 5.0f, 5.0f), 0.5f)), 1);
    EXPECT_EQ(box.GetChildren()[0], held) << "a child holding triangles survives a miss";
    EXPECT_EQ(held->HasTriangles(), 1);
    // Half sizes 4 and 2 lie below the root's 8, with 2 as the minimum, so the child has two
    // levels.
    EXPECT_EQ(held->GetDepth(), 2u) << "its subtree is untouched";
    // Octant 3 is +x, +y, -z, so the triangle at z = 5 misses it. Being empty, that child would
    // otherwise stay as a node without content.
    EXPECT_EQ(box.GetChildren()[3], nullptr) << "an empty child that missed is removed";
    EXPECT_NE(box.GetChildren()[7], nullptr);
    EXPECT_EQ(CountChildren(box), 2);

    // A triangle missing the whole root changes nothing.
    EXPECT_EQ(AddToBox(box, SmallTriangleAround(QELMathPointf(50.0f, 0.0f, 0.0f), 0.5f)), 0);
    // The root rejects the triangle before any octant is tried, so even the clean-up of empty
    // children does not run.
    EXPECT_EQ(CountChildren(box), 2);
    EXPECT_EQ(box.GetDepth(), 3u);
}

TEST(VoxelBoxInsertion, SameTriangleTwiceCreatesNothingNew)
{
    QELVizVoxelBox box(kOrigin, 8.0f, 1.0f);
    // At the root it lies in octant 6 alone, but its x range of -4.2 to -1.8 crosses the split
    // plane x = -4 one level down, so the repeat passes through a branching subtree.
    const BoxTestTriangle t = SmallTriangleAround(QELMathPointf(-3.0f, 2.5f, 0.5f), 1.2f);
    ASSERT_EQ(AddToBox(box, t), 1);
    QELVizVoxelBox* before[8];
    for (int k = 0; k < 8; ++k)
    {
        before[k] = box.GetChildren()[k];
    }
    ASSERT_EQ(AddToBox(box, t), 1);
    for (int k = 0; k < 8; ++k)
    {
        // Equal addresses, null slots included, mean that the second insertion neither replaced a
        // child nor added one.
        EXPECT_EQ(box.GetChildren()[k], before[k]) << "octant " << k;
    }
}

// ---------------------------------------------------------------------------
// The kept normal

TEST(VoxelBoxNormal, KeepsTheStrictlyHeaviestTriangle)
{
    struct Insert
    {
        QELMathPointf normal;
        float weight;
    };
    struct Case
    {
        const char* name;
        std::vector<Insert> inserts;
        QELMathPointf kept; // (0, 0, 0): no triangle set the normal
    };
    // A node takes a normal only when its weight is strictly greater than the one kept, starting
    // from 0. So 0, negative and NaN weights never set it, and of two equal weights the first
    // stays.
    const Case cases[] = {
        {"weight 0 never sets", {{kAxisX, 0.0f}}, kOrigin},
        {"negative weight never sets", {{kAxisX, -1.0f}}, kOrigin},
        {"NaN weight never sets", {{kAxisX, kNaN}}, kOrigin},
        {"equal weight keeps the earlier", {{kAxisX, 1.0f}, {kAxisY, 1.0f}}, kAxisX},
        {"heavier replaces", {{kAxisX, 1.0f}, {kAxisY, 2.0f}}, kAxisY},
        {"lighter does not replace", {{kAxisX, 2.0f}, {kAxisY, 1.0f}}, kAxisX},
        {"positive after zero sets", {{kAxisX, 0.0f}, {kAxisY, 0.5f}}, kAxisY},
        {"NaN after a weight keeps it", {{kAxisX, 1.0f}, {kAxisY, kNaN}}, kAxisX},
    };
    const BoxTestTriangle t = SmallTriangleAround(QELMathPointf(1.0f, 1.0f, 1.0f), 0.25f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QELVizVoxelBox box(kOrigin, 8.0f, 4.0f);
        for (const Insert& insert : c.inserts)
        {
            // The triangle is accepted whatever its weight; the weight decides only whose normal
            // is kept.
            ASSERT_EQ(AddToBox(box, t, insert.normal, insert.weight), 1);
        }
        // Where no normal was kept, the expected value is the packed zero vector, which must equal
        // what an unset node reports.
        EXPECT_EQ(NormalsOfLevel(box, 0, 1)[0], Packed(c.kept));
    }
}

TEST(VoxelBoxNormal, EachNodeKeepsItsOwnHeaviestTriangle)
{
    QELVizVoxelBox box(kOrigin, 8.0f, 4.0f);
    // With minimum 4 the tree stops at the root's children, and each triangle lies wholly inside
    // one of them, so only the root has to choose between weights 5 and 1.
    ASSERT_EQ(
        AddToBox(box, SmallTriangleAround(QELMathPointf(-4.0f, -4.0f, -4.0f), 0.5f), kAxisX, 5.0f),
        1);
    ASSERT_EQ(
        AddToBox(box, SmallTriangleAround(QELMathPointf(4.0f, 4.0f, 4.0f), 0.5f), kAxisY, 1.0f), 1);
    EXPECT_EQ(NormalsOfLevel(box, 0, 1)[0], Packed(kAxisX));
    const std::vector<unsigned short> children = NormalsOfLevel(box, 1, 2);
    EXPECT_EQ(children[0], Packed(kAxisX)) << "octant 0 saw only the heavy triangle";
    EXPECT_EQ(children[1], Packed(kAxisY)) << "octant 7 saw only the light triangle";
}

// ---------------------------------------------------------------------------
// CreateChild

TEST(VoxelBoxCreateChild, PlacesEachOctantAndInheritsTheMinimum)
{
    // Away from the origin and different on each axis, so a missing offset or a swapped axis
    // shows. Octant 5, for example, has its centre at (1 + 4, -2 - 4, 3 + 4) = (5, -6, 7).
    const QELMathPointf centre(1.0f, -2.0f, 3.0f);
    for (int octant = 0; octant < 8; ++octant)
    {
        SCOPED_TRACE(octant);
        QELVizVoxelBox parent(centre, 8.0f, 4.0f);
        QELVizVoxelBox::CreateChild(parent, parent.GetChildren()[octant], octant);
        QELVizVoxelBox* child = parent.GetChildren()[octant];
        ASSERT_NE(child, nullptr);
        QELMathPointf expectedCentre;
        float expectedHalf = 0.0f;
        // The shared placement function gives the expected cube, and the comparison is exact, so
        // CreateChild must place children precisely as it does.
        ComputeChildPosition(octant, centre, 8.0f, expectedCentre, expectedHalf);
        EXPECT_EQ(child->GetCenter().x, expectedCentre.x);
        EXPECT_EQ(child->GetCenter().y, expectedCentre.y);
        EXPECT_EQ(child->GetCenter().z, expectedCentre.z);
        EXPECT_EQ(child->GetHalfSize(), expectedHalf);
        EXPECT_EQ(child->HasTriangles(), 0);
        EXPECT_EQ(CountChildren(*child), 0);
        // Half size 4 against the inherited minimum 4: it accepts, and no deeper.
        EXPECT_EQ(AddToBox(*child, SmallTriangleAround(expectedCentre, 0.5f)), 1);
        EXPECT_EQ(child->GetDepth(), 1u);
    }
    QELVizVoxelBox strictParent(centre, 8.0f, 5.0f);
    // CreateChild does not compare the new half size with the minimum: the child is made, and it
    // is the child that refuses triangles.
    QELVizVoxelBox::CreateChild(strictParent, strictParent.GetChildren()[0], 0);
    QELVizVoxelBox* below = strictParent.GetChildren()[0];
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(AddToBox(*below, SmallTriangleAround(below->GetCenter(), 0.5f)), 0)
        << "the child's half size 4 is below the inherited minimum 5";
}

TEST(VoxelBoxCreateChild, LeavesAFullSlotAndBadOctantsAlone)
{
    QELVizVoxelBox box(kOrigin, 8.0f, 1.0f);
    ASSERT_EQ(AddToBox(box, SmallTriangleAround(QELMathPointf(5.0f, 5.0f, 5.0f), 0.25f)), 1);
    QELVizVoxelBox* held = box.GetChildren()[7];
    ASSERT_NE(held, nullptr);
    const unsigned int heldDepth = held->GetDepth();

    // A full slot stays as it is, both for its own octant and, in the next call, for one that does
    // not match the slot.
    QELVizVoxelBox::CreateChild(box, box.GetChildren()[7], 7);
    QELVizVoxelBox::CreateChild(box, box.GetChildren()[7], 0);
    EXPECT_EQ(box.GetChildren()[7], held);
    EXPECT_EQ(held->HasTriangles(), 1);
    EXPECT_EQ(held->GetDepth(), heldDepth);

    // Slot 0 is empty because the triangle lies only in octant 7, so it would show a child made
    // for an octant outside 0 to 7.
    for (const int octant : {-1, 8, 1000})
    {
        SCOPED_TRACE(octant);
        QELVizVoxelBox::CreateChild(box, box.GetChildren()[0], octant);
        EXPECT_EQ(box.GetChildren()[0], nullptr);
    }
}

// ---------------------------------------------------------------------------
// Ownership

TEST(VoxelBoxOwnership, DeletesSubtreesOfAnyDepthWithoutRecursion)
{
    // Far deeper than any stack could follow frame by frame; the octants vary
    // so every slot, the link slot 7 included, takes part in the dismantling.
    auto* root = new QELVizVoxelBox(kOrigin, 8.0f, 1.0f);
    QELVizVoxelBox* tip = root;
    // The half size underflows to 0 after roughly 150 levels, and CreateChild must go on filling
    // slots from there.
    for (int level = 0; level < 300000; ++level)
    {
        // Goes through 0, 5, 2, 7, 4, 1, 6, 3 and repeats, so every eight levels the chain passes
        // through each slot once.
        const int octant = (level * 5) % 8;
        QELVizVoxelBox::CreateChild(*tip, tip->GetChildren()[octant], octant);
        // A sibling in the opposite octant gives every level a second, childless node, so the
        // deletion has to handle side branches as well as the chain.
        QELVizVoxelBox::CreateChild(*tip, tip->GetChildren()[7 - octant], 7 - octant);
        ASSERT_NE(tip->GetChildren()[octant], nullptr);
        tip = tip->GetChildren()[octant];
    }
    // None of these nodes holds a triangle, so the long chain adds no level.
    EXPECT_EQ(root->GetDepth(), 1u);
    delete root;

    // A shaped subtree too: the sanitizer build checks that every node goes.
    QELVizVoxelBox shaped(kOrigin, 8.0f, 0.5f);
    EXPECT_EQ(AddToBox(shaped, SmallTriangleAround(kOrigin, 6.0f)), 1);
    // Half sizes 8, 4, 2, 1 and 0.5 make five levels; a triangle of radius 6 through the centre
    // fills many octants at each level below the root.
    EXPECT_EQ(shaped.GetDepth(), 5u);
}
