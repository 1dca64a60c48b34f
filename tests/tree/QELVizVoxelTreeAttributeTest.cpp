// The colour counter behind GetDominantAttribute is process-wide and never reset, so
// this check runs in a binary of its own where it is the first and only caller.
// Each call starts from the default attribute set and takes the next colour down.
#include "QELVizVoxelTree.h"

#include <gtest/gtest.h>

namespace
{
TEST(VoxelTreeAttribute, ColoursCountDownFrom249AcrossTreesAndKeepTheDefaultWords)
{
    QELMathPointf min(0, 0, 0);
    QELMathPointf max(80, 80, 80);
    QELVizVoxelTree first(min, max, 1);
    QELVizVoxelTree second(min, max, 1);

    const QELGraphicAttributeSet a = first.GetDominantAttribute();
    const QELGraphicAttributeSet b = second.GetDominantAttribute();
    EXPECT_EQ(a.GetColor(), 249u);
    EXPECT_EQ(b.GetColor(), 248u) << "the counter is shared by every tree";
    EXPECT_EQ(a.GetWord0() & 0xFFFFFF00u, QELGraphicAttributeSet::kDefaultWord0 & 0xFFFFFF00u);
    EXPECT_EQ(a.GetWord1(), QELGraphicAttributeSet::kDefaultWord1);

    // Calls 3 ... 250 reach 0; call 251 passes 0xFFFFFFFF, of which the set keeps 0xFF.
    QELGraphicAttributeSet last;
    for (int call = 3; call <= 250; ++call)
    {
        last = first.GetDominantAttribute();
    }
    EXPECT_EQ(last.GetColor(), 0u);
    EXPECT_EQ(first.GetDominantAttribute().GetColor(), 0xFFu);
    EXPECT_EQ(first.GetDominantAttribute().GetColor(), 0xFEu);
}
} // namespace
