// Sizing of the voxel tree: level counts from the largest extent and the size limit,
// the root cube anchored at the box's minimum corner, and the guarded size setting.
// The limit is process-wide, so every case sets it through a scoped guard.
#include "QELVizVoxelTreeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace treetest;

namespace
{
struct LevelCase
{
    const char* name;
    float extent;
    unsigned int levels;
};

TEST(VoxelTreeSizing, LevelCountHalvesTheLargestExtentDownToTheLimit)
{
    const LevelCase cases[] = {
        {"equal to the limit", 10.0f, 0}, {"just above the limit", 10.000001f, 1},
        {"twice the limit", 20.0f, 1},    {"just above twice", 20.5f, 2},
        {"eight times", 80.0f, 3},        {"just above eight times", 80.1f, 4},
        {"below the limit", 3.0f, 0},     {"zero extent", 0.0f, 0},
    };
    const SizeLimit limit(10.0f);
    for (const LevelCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The extent is taken on each axis in turn: the largest one decides.
        for (int axis = 0; axis < 3; ++axis)
        {
            QELMathPointf max(1.0f, 1.0f, 1.0f);
            max[axis] = c.extent;
            auto tree = MakeTree(QELMathPointf(0.0f, 0.0f, 0.0f), max);
            EXPECT_EQ(tree->GetNbLevels(), c.levels) << "axis " << axis;
        }
    }
}

TEST(VoxelTreeSizing, RootCubeStartsAtTheMinimumCornerAndSpansTheLargestExtent)
{
    const SizeLimit limit(10.0f);
    auto tree = MakeTree(QELMathPointf(0.0f, 0.0f, 0.0f), QELMathPointf(100.0f, 20.0f, 5.0f));
    ASSERT_EQ(tree->GetNbLevels(), 4u) << "leaves of side 6.25";

    // A point triangle strictly inside the far corner cell of the root cube, at (96, 96, 96),
    // exists only if the root reaches 100 on every axis, past the box on y and z.
    const Triangle far = SmallTriangle(96.0f, 96.0f, 96.0f, 0.5f);
    Insert(*tree, far);
    RepPtr rep(tree->BuildRep());
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->GetCenter().x, 50.0f);
    EXPECT_EQ(rep->GetCenter().y, 50.0f);
    EXPECT_EQ(rep->GetCenter().z, 50.0f);
    EXPECT_EQ(rep->GetHalfSize(), 50);
    const Decoded decoded = Decode(*rep);
    ASSERT_EQ(decoded.cells.size(), 4u);
    ASSERT_EQ(decoded.cells[3].size(), 1u);
    EXPECT_EQ(decoded.cells[3][0], (Cell{15, 15, 15}));
}

TEST(VoxelTreeSizing, BoxesWithoutExtentGiveNoLevels)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct BoxCase
    {
        const char* name;
        QELMathPointf min, max;
    };
    const BoxCase cases[] = {
        {"inverted", QELMathPointf(100, 100, 100), QELMathPointf(0, 0, 0)},
        {"NaN extent", QELMathPointf(nan, 0, 0), QELMathPointf(100, 1, 1)},
        {"infinite extent", QELMathPointf(0, 0, 0), QELMathPointf(inf, 1, 1)},
        {"overflowing extent", QELMathPointf(-3e38f, 0, 0), QELMathPointf(3e38f, 1, 1)},
    };
    const SizeLimit limit(10.0f);
    for (const BoxCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto tree = MakeTree(c.min, c.max);
        EXPECT_EQ(tree->GetNbLevels(), 0u);
        EXPECT_EQ(tree->GetNbBoxes(0), 0u);
        Insert(*tree, SmallTriangle(50.0f, 0.5f, 0.5f, 10.0f));
        EXPECT_FALSE(tree->IsOutOfMemory());
        RepPtr rep(tree->BuildRep());
        ASSERT_NE(rep, nullptr);
        EXPECT_EQ(rep->GetNbLevels(), 0);
    }
}

TEST(VoxelTreeSizing, BoxCountsBeyondTheLastLevelAreZero)
{
    const SizeLimit limit(10.0f);
    auto tree = MakeTree(QELMathPointf(0, 0, 0), QELMathPointf(80, 80, 80));
    Insert(*tree, SmallTriangle(41.0f, 41.0f, 41.0f, 0.5f));
    ASSERT_EQ(tree->GetNbLevels(), 3u);
    for (unsigned int level = 0; level < 3; ++level)
    {
        EXPECT_EQ(tree->GetNbBoxes(level), 1u) << "level " << level;
    }
    for (const unsigned int level : {3u, 4u, 1000u, 0xFFFFFFFFu})
    {
        EXPECT_EQ(tree->GetNbBoxes(level), 0u) << "level " << level;
    }
}

TEST(VoxelTreeSizing, SizeLimitRefusesValuesThatAreNotPositiveAndFinite)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float refused[] = {0.0f, -0.0f, -5.0f,
                             -inf, inf,   std::numeric_limits<float>::quiet_NaN()};
    const SizeLimit limit(7.5f);
    for (const float size : refused)
    {
        QELVizVoxelTree::SetSizeInMM(size);
        EXPECT_EQ(QELVizVoxelTree::GetSizeInMM(), 7.5f) << "refused value " << size;
    }
    const float smallest = std::numeric_limits<float>::denorm_min();
    QELVizVoxelTree::SetSizeInMM(smallest);
    EXPECT_EQ(QELVizVoxelTree::GetSizeInMM(), smallest);
}

TEST(VoxelTreeSizing, DefaultSizeLimitIsTenMillimetres)
{
    EXPECT_EQ(QELVizVoxelTree::GetSizeInMM(), 10.0f);
}

TEST(VoxelTreeSizing, SizeLimitIsReadOnlyAtConstruction)
{
    const SizeLimit limit(10.0f);
    QELMathPointf min(0, 0, 0);
    QELMathPointf max(100, 20, 5);
    QELVizVoxelTree before(min, max, 1);
    QELVizVoxelTree::SetSizeInMM(5.0f);
    QELVizVoxelTree after(min, max, 1);
    EXPECT_EQ(before.GetNbLevels(), 4u);
    EXPECT_EQ(after.GetNbLevels(), 5u);
}

TEST(VoxelTreeSizing, ExtremeRatiosOfExtentToLimitTerminate)
{
    // 1e30 / 2^97 is about 6.3 <= 10 < 12.6; a denormal limit needs a few hundred halvings.
    {
        const SizeLimit limit(10.0f);
        auto tree = MakeTree(QELMathPointf(0, 0, 0), QELMathPointf(1e30f, 1e30f, 1e30f));
        EXPECT_EQ(tree->GetNbLevels(), 97u);
        EXPECT_FALSE(tree->IsOutOfMemory());
    }
    {
        const SizeLimit limit(std::numeric_limits<float>::denorm_min());
        auto tree = MakeTree(QELMathPointf(0, 0, 0), QELMathPointf(1.0f, 1.0f, 1.0f));
        // 1 halved 149 times is the smallest denormal, which is not above it.
        EXPECT_EQ(tree->GetNbLevels(), 149u);
    }
}
} // namespace
