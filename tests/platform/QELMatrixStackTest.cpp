// The renders' transform stack: composition order, growth, the floor, and
// pushes refused for want of memory staying paired with their pops.
#include "PlatformRenderTestSupport.h"
#include "QELVizFailingAllocation.h"

#include "QELMatrixStack.h"

#include <gtest/gtest.h>

using namespace RenderTest;

namespace
{

// Drives the transform stack through pushes and pops and checks both its bookkeeping and the
// matrix it composes. Apply sends one point through the composed matrix, so the expected numbers
// can be worked out by hand. Each test builds its own stack, so the tests share no state and can
// run in any order. Pops first cancel pushes that were refused, and only then remove a real entry.
QELMathPointf Apply(const QELMatrixStack& stack, float x, float y, float z)
{
    return stack.Compose().Map(x, y, z);
}

TEST(MatrixStack, InnermostTransformAppliesFirst)
{
    QELMatrixStack stack;
    EXPECT_EQ(Apply(stack, 1, 2, 3).x, 1.0f) << "an empty stack composes to the identity";
    stack.Push(Translation(10, 0, 0));
    stack.Push(QuarterTurnZ());
    // Turned first, (1, 0, 0) -> (0, 1, 0), then moved: (10, 1, 0). The other order
    // would give (0, 11, 0).
    const QELMathPointf p = Apply(stack, 1, 0, 0);
    EXPECT_EQ(p.x, 10.0f);
    EXPECT_EQ(p.y, 1.0f);
    EXPECT_EQ(p.z, 0.0f);
    stack.Pop();
    EXPECT_EQ(Apply(stack, 1, 0, 0).x, 11.0f);
}

TEST(MatrixStack, GrowsByDoublingAndNeverShrinks)
{
    QELMatrixStack stack;
    // The fourth push fills the room made by the third, so capacity stays at 4, and the fifth
    // doubles it to 8.
    const int expectedCapacity[] = {1, 2, 4, 4, 8};
    for (int i = 0; i < 5; ++i)
    {
        stack.Push(Translation(static_cast<float>(i), 0, 0));
        EXPECT_EQ(stack.GetCapacity(), expectedCapacity[i]) << "after push " << i + 1;
    }
    // Element 12 is the x translation, and push i moved by i, so index 4 reads 4.
    EXPECT_EQ(stack.Get(4)->operator[](12), 4.0f) << "entries stay bottom first";
    EXPECT_EQ(stack.Get(5), nullptr);
    EXPECT_EQ(stack.Get(-1), nullptr);
    for (int i = 0; i < 5; ++i)
    {
        stack.Pop();
    }
    EXPECT_EQ(stack.GetDepth(), 0);
    EXPECT_EQ(stack.GetCapacity(), 8);
    stack.Pop();
    EXPECT_EQ(stack.GetDepth(), 0) << "a pop of an empty stack does nothing";
}

TEST(MatrixStack, PopsStopAtTheFloor)
{
    QELMatrixStack stack(1);
    stack.Push(Translation(5, 0, 0));
    stack.Push(Translation(1, 0, 0));
    stack.Pop();
    stack.Pop();
    stack.Pop();
    EXPECT_EQ(stack.GetDepth(), 1);
    EXPECT_EQ(Apply(stack, 0, 0, 0).x, 5.0f);
}

TEST(MatrixStack, RefusedPushIsPairedWithItsPopAndHidesLaterPushes)
{
    if (!AllocationFailuresReachThePlatform())
    {
        GTEST_SKIP() << "allocation failures cannot be injected into the platform library here";
    }
    QELMatrixStack stack;
    stack.Push(Translation(1, 0, 0));
    {
        ScopedAllocationFailure failure(1);
        // The first push left a capacity of 1, already full, so this one has to allocate and meets
        // the injected failure.
        stack.Push(Translation(100, 0, 0));
        EXPECT_TRUE(failure.Fired());
    }
    EXPECT_FALSE(stack.IsComplete());
    stack.Push(Translation(1000, 0, 0)); // dropped too: it would sit on a wrong frame
    EXPECT_EQ(stack.GetNbDroppedPushes(), 2);
    EXPECT_EQ(stack.GetDepth(), 1);
    stack.Pop();
    stack.Pop();
    // Completeness returns once each dropped push has met its pop, while the lost count keeps the
    // total.
    EXPECT_TRUE(stack.IsComplete());
    EXPECT_EQ(stack.GetNbLostPushes(), 2) << "every refused push stays counted";
    EXPECT_EQ(stack.GetDepth(), 1) << "the pops cancelled the dropped pushes, not the entry";
    EXPECT_EQ(Apply(stack, 0, 0, 0).x, 1.0f);
}

} // namespace
