// The voxel render's own state: the owned transform stack, the foreground
// rule, the tree it lends out, the members without behaviour, and what it does
// when memory runs out (pushes stay paired with pops, nothing crashes).
#include "QELVizFailingAllocation.h"
#include "RenderTestSupport.h"

#include "QELVizVoxelTree.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace RenderTest;

namespace
{

QELMathPointf Origin()
{
    return QELMathPointf(0.0f, 0.0f, 0.0f);
}

// One length on all three axes, so together with Origin it spans a cube: Corner(80) gives a box
// from (0, 0, 0) to (80, 80, 80).
QELMathPointf Corner(float side)
{
    return QELMathPointf(side, side, side);
}

// ---- Construction and the tree ----------------------------------------------------------

static_assert(!std::is_copy_constructible<QELVizVoxelRender>::value,
              "a copy would share the tree and the stacked matrices");
static_assert(!std::is_copy_assignable<QELVizVoxelRender>::value,
              "an assigned render would share the tree and the stacked matrices");

TEST(VoxelRenderStack, NewRenderHasAnEmptyStackAndATreeSizedOnItsBox)
{
    QELMathPointf min = Origin(), max = Corner(80.0f);
    QELVizVoxelRender render(Support(), min, max);
    EXPECT_EQ(render.GetStackDepth(), 0);
    ASSERT_NE(render.GetVoxelTree(), nullptr);

    QELMathPointf treeMin = Origin(), treeMax = Corner(80.0f);
    // The expected level count comes from a second tree built on the same corners rather than from
    // a literal, so the check holds whatever rule turns a box into levels.
    QELVizVoxelTree sameBox(treeMin, treeMax, 1);
    EXPECT_EQ(render.GetVoxelTree()->GetNbLevels(), sameBox.GetNbLevels());
    EXPECT_EQ(render.GetForegroundRGBA(), 0);
}

TEST(VoxelRenderStack, GetVoxelTreesListsTheOwnTreeWithoutHandingItOver)
{
    QELMathPointf min = Origin(), max = Corner(40.0f);
    QELVizVoxelRender render(Support(), min, max);
    {
        // The list lives in its own scope so that it is destroyed before the checks below. If it
        // owned its items, the tree would be gone by then and GetNbLevels would read freed memory.
        QELVizPtrList<QELVizVoxelTree> trees = render.GetVoxelTrees();
        ASSERT_EQ(trees.Size(), 1);
        EXPECT_EQ(trees[0], render.GetVoxelTree());
        EXPECT_EQ(trees.GetCapacity(), 10);
        EXPECT_EQ(trees.GetGrowthStep(), 10);
    }
    ASSERT_NE(render.GetVoxelTree(), nullptr);
    EXPECT_GE(render.GetVoxelTree()->GetNbLevels(), 1u) << "the tree outlives the list";
}

// Triangles reach the owned tree unchanged (the recording render forwards them).
TEST(VoxelRenderStack, CapturedTrianglesReachTheOwnedTree)
{
    RecordingRender render(nullptr, true);
    // Moves the unit triangle to (40, 40, 40), (41, 40, 40) and (40, 41, 40).
    QEL4x4Matrix t = Translation(40, 40, 40);
    render.PushMatrix(t);
    QEL3DFaceGP face(UnitTriangle());
    render.Draw3DFace(face);
    QELVizVoxelTree* tree = render.GetVoxelTree();
    ASSERT_NE(tree, nullptr);
    ASSERT_GE(tree->GetNbLevels(), 1u);
    // The last level has index level count minus one, which is why the test first asserts that
    // there is at least one level.
    EXPECT_GT(tree->GetNbBoxes(tree->GetNbLevels() - 1), 0u);
}

// ---- The stack ---------------------------------------------------------------------------

TEST(VoxelRenderStack, PushCopiesTheMatrixAndReturnsTheRender)
{
    RecordingRender render;
    QEL4x4Matrix a = Translation(1, 2, 3);
    QEL4x4Matrix b = Translation(4, 5, 6);
    EXPECT_EQ(render.PushMatrix(a), &render);
    EXPECT_EQ(render.PushMatrix(b), &render);
    a[12] = 99.0f;
    render.PopMatrix(nullptr); // the argument is not used
    // Two pushes and one pop leave the copy of a in slot 0. Had the pop taken the bottom entry
    // instead, element 12 would read 4, from b.
    ASSERT_EQ(render.GetStackDepth(), 1);
    const QEL4x4Matrix* stacked = render.GetStackedMatrix(0);
    ASSERT_NE(stacked, nullptr);
    EXPECT_NE(stacked, &a) << "the stack holds its own copy";
    EXPECT_EQ((*stacked)[12], 1.0f) << "a later change to the source must not show";
}

TEST(VoxelRenderStack, SetInitialMatrixIsTheBottomEntry)
{
    RecordingRender render;
    render.SetInitialMatrix(Translation(7, 0, 0));
    QEL4x4Matrix a = Translation(0, 8, 0);
    render.PushMatrix(a);
    ASSERT_EQ(render.GetStackDepth(), 2);
    const QEL4x4Matrix* bottom = render.GetStackedMatrix(0);
    const QEL4x4Matrix* top = render.GetStackedMatrix(1);
    ASSERT_TRUE(bottom != nullptr && top != nullptr);
    // Elements 12 and 13 are the x and y translation. The two matrices move along different axes,
    // so with the entries in the wrong order both reads would give 0 instead of 7 and 8.
    EXPECT_EQ((*bottom)[12], 7.0f);
    EXPECT_EQ((*top)[13], 8.0f);
}

TEST(VoxelRenderStack, PopOnAnEmptyStackChangesNothing)
{
    RecordingRender render;
    render.PopMatrix(&render);
    render.PopMatrix(&render);
    EXPECT_EQ(render.GetStackDepth(), 0);
    // Shows that surplus pops are not remembered: if the two above were counted, this push would
    // not bring the depth to 1.
    QEL4x4Matrix a;
    render.PushMatrix(a);
    EXPECT_EQ(render.GetStackDepth(), 1);
}

TEST(VoxelRenderStack, StorageDoublesFromOneAndPoppingNeverShrinksIt)
{
    RecordingRender render;
    QEL4x4Matrix m;
    // Entry depth - 1 is the capacity after that many pushes. Storage grows only when a push finds
    // it full: push 3 finds 2 slots taken and gets 4, push 5 goes to 8, push 9 to 16.
    const int expectedCapacity[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (int depth = 1; depth <= 9; ++depth)
    {
        render.PushMatrix(m);
        EXPECT_EQ(render.GetStackCapacity(), expectedCapacity[depth - 1]) << "after push " << depth;
    }
    for (int i = 0; i < 9; ++i)
    {
        render.PopMatrix(&render);
    }
    EXPECT_EQ(render.GetStackDepth(), 0);
    EXPECT_EQ(render.GetStackCapacity(), 16);
    // Slot 0 still exists within the 16 allocated, so the lookup has to be bounded by the depth,
    // not by the capacity.
    EXPECT_EQ(render.GetStackedMatrix(0), nullptr) << "a popped slot is not handed out";
}

// Run under the address sanitizer: every stacked copy and the tree must go.
TEST(VoxelRenderStack, DestructionReleasesStackedMatricesAndTheTree)
{
    auto* render = new RecordingRender();
    QEL4x4Matrix m;
    // No pops follow, so the destructor has to release everything itself. Three pushes take the
    // capacity from 1 to 2 to 4, so it also meets one slot that was never filled.
    for (int i = 0; i < 3; ++i)
    {
        render->PushMatrix(m);
    }
    EXPECT_EQ(render->GetStackDepth(), 3);
    delete render;
}

// ---- Foreground and members without behaviour ------------------------------------------

TEST(VoxelRenderStack, ForegroundRGBAIsTakenOnlyWhileTheLockIsZero)
{
    RecordingRender render;
    render.SetForegroundRGBA(0x01020304);
    EXPECT_EQ(render.GetForegroundRGBA(), 0x01020304);
    render.SetForegroundLock(1);
    render.SetForegroundRGBA(0x0A0B0C0D);
    EXPECT_EQ(render.GetForegroundRGBA(), 0x01020304);
    render.SetForegroundLock(0);
    // A negative value is stored as it is, not read as a marker for no colour.
    render.SetForegroundRGBA(-1);
    EXPECT_EQ(render.GetForegroundRGBA(), -1);
}

TEST(VoxelRenderStack, ReferenceAndIndexedForegroundCallsHaveNoEffect)
{
    RecordingRender render;
    // Taken as a copy; a reference to the render's own set would compare equal to itself whatever
    // the calls did.
    const QELGraphicAttributeSet before = render.GetCurrentAttributeSet();
    QEL4x4Matrix m = Translation(1, 1, 1);
    // With one matrix stacked, a reference call that by itself pushed or popped would show up as a
    // depth other than 1.
    render.PushMatrix(m);
    render.PushReference();
    render.SetForeground(42);
    render.PopReference();
    EXPECT_EQ(render.GetStackDepth(), 1);
    EXPECT_EQ(render.GetCurrentAttributeSet(), before);
    EXPECT_EQ(render.GetForegroundRGBA(), 0);
}

TEST(VoxelRenderStack, TriangleNormalLeavesItsOutputsUntouched)
{
    RecordingRender render;
    // The triangle passed below has the normal (0, 0, 1), so none of these start values could be
    // mistaken for a computed result.
    float nx = 1.5f, ny = -2.5f, nz = 3.5f;
    render.TriangleNormal(0, 0, 0, 1, 0, 0, 0, 1, 0, &nx, &ny, &nz);
    render.OptimizeVoxelTree();
    EXPECT_EQ(nx, 1.5f);
    EXPECT_EQ(ny, -2.5f);
    EXPECT_EQ(nz, 3.5f);
}

// ---- Out of memory -----------------------------------------------------------------------

struct DroppedPushCase
{
    const char* name;
    int failingAllocation; // 1: the matrix copy, 2: the stack's storage
};

TEST(VoxelRenderStack, RefusedPushIsPairedWithItsPopAndHidesWhatIsDrawnMeanwhile)
{
    if (!AllocationFailuresReachThePlatform())
    {
        GTEST_SKIP() << "the stack's allocations are the platform library's";
    }
    const DroppedPushCase cases[] = {{"MatrixCopyRefused", 1}, {"StackStorageRefused", 2}};
    for (const DroppedPushCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingRender render;
        QEL3DFaceGP face(UnitTriangle());
        QEL4x4Matrix outer = Translation(0, 0, 10);
        QEL4x4Matrix inner = Translation(5, 0, 0);
        QEL4x4Matrix nested = Translation(0, 9, 0);
        render.PushMatrix(outer);
        {
            // The stack holds one slot after the first push, so the second one grows it.
            ScopedAllocationFailure failure(c.failingAllocation);
            render.PushMatrix(inner);
            // Proves that the push really made the allocation that was refused. If it allocated
            // less often than the case assumes, it would succeed and the test would no longer
            // exercise a dropped push.
            EXPECT_TRUE(failure.Fired());
        }
        EXPECT_EQ(render.GetNbDroppedPushes(), 1);
        render.PushMatrix(nested); // memory is back, but this push stacks on a missing one
        EXPECT_EQ(render.GetNbDroppedPushes(), 2);
        render.Draw3DFace(face);
        EXPECT_TRUE(render.captured.empty())
            << "a triangle under a missing transform would be misplaced";

        // These pops match nested and inner. Each one has to take back a dropped push, 2 to 1 to
        // 0, before the stack itself is touched; otherwise the first would remove outer and the
        // triangle drawn next would lose its z of 10.
        render.PopMatrix(&render);
        render.PopMatrix(&render);
        EXPECT_EQ(render.GetNbDroppedPushes(), 0);
        EXPECT_EQ(render.GetNbLostPushes(), 2) << "the loss outlives the pops, for the caller";
        ASSERT_EQ(render.GetStackDepth(), 1)
            << "the pops undid the dropped pushes, not the outer one";
        render.Draw3DFace(face);
        ASSERT_EQ(render.captured.size(), 1u);
        // Only outer applies: each z is 10, and neither the 5 in x from inner nor the 9 in y from
        // nested appears.
        EXPECT_EQ(render.captured[0].vertices,
                  (std::array<float, 9>{0, 0, 10, 1, 0, 10, 0, 1, 10}));
    }
}

TEST(VoxelRenderStack, RefusedInitialMatrixKeepsEveryTriangleOut)
{
    if (!AllocationFailuresReachThePlatform())
    {
        GTEST_SKIP() << "the stack's allocations are the platform library's";
    }
    RecordingRender render;
    {
        ScopedAllocationFailure failure(1);
        render.SetInitialMatrix(Translation(1, 0, 0));
        EXPECT_TRUE(failure.Fired());
    }
    QEL4x4Matrix m;
    // This push has memory again but rests on a missing bottom entry, so a triangle drawn under it
    // would lack the translation by (1, 0, 0) and has to be left out.
    render.PushMatrix(m);
    QEL3DFaceGP face(UnitTriangle());
    render.Draw3DFace(face);
    render.PopMatrix(&render);
    EXPECT_TRUE(render.captured.empty());
}

TEST(VoxelRenderStack, RenderWithoutATreeDropsItsTriangles)
{
    QELMathPointf min = Origin(), max = Corner(50.0f);
    // The tree is the render's first allocation; refusing it leaves a render without one.
    QELVizVoxelRender* render = nullptr;
    {
        ScopedAllocationFailure failure(1);
        // Created with new so that it is constructed while the failure is armed yet outlives that
        // scope. The countdown has to land on the tree inside the constructor, not on the render
        // object, which the checks below need.
        render = new QELVizVoxelRender(Support(), min, max);
        EXPECT_TRUE(failure.Fired());
    }
    EXPECT_EQ(render->GetVoxelTree(), nullptr);
    EXPECT_EQ(render->GetVoxelTrees().Size(), 0) << "no null item is ever listed";
    QEL3DFaceGP face(UnitTriangle());
    // Drawing, pushing and deleting carry no expectation of their own; the test passes when each
    // of them copes with the null tree and returns.
    render->Draw3DFace(face);
    QEL4x4Matrix m;
    render->PushMatrix(m);
    delete render;
}

} // namespace
