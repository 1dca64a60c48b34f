// The bounding-box render: the box of what a scene graph draws under nested
// transforms, which vertices count, and its answer when nothing was drawn.
#include "PlatformRenderTestSupport.h"
#include "QELVizFailingAllocation.h"

#include "QEL3DBoundingBoxRender.h"
#include "QEL3DBoundingGP.h"
#include "QELGroupRep.h"
#include "QELMathTransformation.h"
#include "QELPrimitiveRep.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace RenderTest;

namespace
{

TEST(BoundingBoxRender, MeasuresNestedGroupsWithTheInnermostTransformFirst)
{
    // Root translates by (100, 0, 0); inside it a quarter turn; inside that the unit triangle.
    QELGroupRep* root =
        Group(Translation(100, 0, 0), Group(QuarterTurnZ(), Leaf(new QEL3DFaceGP(UnitTriangle()))));
    // Beside the turned one, inside the root too, a second leaf moved by (0, 0, -5).
    ASSERT_EQ(
        root->AddChild(Group(Translation(0, 0, -5), Leaf(new QEL3DCylinderGP(UnitTriangle())))), 1);
    // Turned: (0,0,0), (0,1,0), (-1,0,0), then +100 in x; the cylinder: z = -5, x in [100, 101].
    ExpectCorners(Measure(*root), QELMathPointf(99, 0, -5), QELMathPointf(101, 1, 0));
    root->Destroy();
}

TEST(BoundingBoxRender, TransformationSitsAtTheBottomOfTheStack)
{
    QELGroupRep* root = Group(QuarterTurnZ(), Leaf(new QEL3DFaceGP(UnitTriangle())));
    // Turn first (the group), then the transformation's translation.
    ExpectCorners(Measure(*root, QELMathTransformation(Translation(0, 0, 3))),
                  QELMathPointf(-1, 0, 3), QELMathPointf(0, 1, 3));
    root->Destroy();
}

TEST(BoundingBoxRender, OnlyVerticesThatATriangleReachesCount)
{
    // Vertex i sits at (i, 10 + i, 20 + i); vertices 0 and 6 are named by no triangle.
    struct Case
    {
        const char* name;
        QELTessellation tessellation;
        float lowest, highest; // the x range, i.e. the vertex numbers reached
    } cases[] = {
        {"SeparateTriangles", Numbered(7, {1, 2, 3}), 1, 3},
        {"StripSkipsItsShortRuns", Numbered(7, {}, {0, 6, 2, 3, 4}, {2, 3}), 2, 4},
        {"FanSkipsItsShortRuns", Numbered(7, {}, {}, {}, {6, 1, 5, 4}, {1, 3}), 1, 5},
        {"AllThreeLists", Numbered(7, {3, 3, 3}, {2, 3, 4}, {3}, {5, 4, 1}, {3}), 1, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QELPrimitiveRep* leaf = Leaf(new QEL3DFaceGP(c.tessellation));
        ExpectCorners(Measure(*leaf), QELMathPointf(c.lowest, 10 + c.lowest, 20 + c.lowest),
                      QELMathPointf(c.highest, 10 + c.highest, 20 + c.highest));
        leaf->Destroy();
    }
}

TEST(BoundingBoxRender, NothingDrawnLeavesTheCornersUntouchedAndAnswersZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    QELTessellation nonFinite = UnitTriangle();
    nonFinite.vertices = {nan, 0, 0, inf, 0, 0, 0, -inf, 0};
    struct Case
    {
        const char* name;
        QELRep* rep;
    } cases[] = {
        {"EmptyGroup", new QELGroupRep},
        {"LeafWithoutTriangles", Leaf(new QEL3DFaceGP(Numbered(4, {}, {0, 1, 2}, {2})))},
        {"OnlyNonFinitePoints", Leaf(new QEL3DFaceGP(nonFinite))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const MeasuredBox box = Measure(*c.rep);
        EXPECT_EQ(box.written, 0);
        EXPECT_EQ(box.min.x, -7.0f);
        EXPECT_EQ(box.max.z, -7.0f);
        c.rep->Destroy();
    }
}

TEST(BoundingBoxRender, NonFinitePointsAreSkippedAndTheRestMeasured)
{
    QELTessellation t = Numbered(4, {0, 1, 2, 1, 2, 3});
    t.vertices[0] = std::numeric_limits<float>::quiet_NaN();
    QELPrimitiveRep* leaf = Leaf(new QEL3DFaceGP(t));
    // The whole point goes, not just its bad coordinate: y and z start at vertex 1.
    ExpectCorners(Measure(*leaf), QELMathPointf(1, 11, 21), QELMathPointf(3, 13, 23));
    leaf->Destroy();
}

TEST(BoundingBoxRender, AllocatedArraysAreClearedOncePerDraw)
{
    auto* face = new QEL3DFaceGP(UnitTriangle(), QEL3DBoundingGP::kAllocateOnRequest);
    auto* lent = new QEL3DFaceGP(UnitTriangle());
    QELPrimitiveRep* leaf = Leaf(face);
    ASSERT_EQ(leaf->AddPrimitive(lent), 1);
    Measure(*leaf);
    EXPECT_EQ(face->GetNbClearCalls(), 1);
    EXPECT_EQ(face->GetNbOutstandingArrays(), 0);
    EXPECT_EQ(lent->GetNbClearCalls(), 0);
    leaf->Destroy();
}

TEST(BoundingBoxRender, UnpairedPopsKeepTheTransformation)
{
    QELSupport support = Support();
    QEL3DBoundingBoxRender render(support, QELMathTransformation(Translation(0, 0, 9)));
    render.PopMatrix(&render);
    EXPECT_EQ(render.GetStackDepth(), 1);
    QEL3DFaceGP face(UnitTriangle());
    render.Draw3DFace(face);
    QELMathPointf min, max;
    ASSERT_EQ(render.GetBoundingBox(min, max), 1);
    EXPECT_EQ(min.z, 9.0f);
}

TEST(BoundingBoxRender, RefusedPushHidesWhatIsDrawnUnderItUntilItIsPopped)
{
    if (!AllocationFailuresReachThePlatform())
    {
        GTEST_SKIP() << "allocation failures cannot be injected into the platform library here";
    }
    QELSupport support = Support();
    QEL3DBoundingBoxRender render(support, QELMathTransformation());
    QEL3DFaceGP face(UnitTriangle());
    QEL4x4Matrix far = Translation(1000, 0, 0);
    {
        ScopedAllocationFailure failure(1);
        render.PushMatrix(far);
        EXPECT_TRUE(failure.Fired());
    }
    render.Draw3DFace(face);
    QELMathPointf min, max;
    EXPECT_EQ(render.GetBoundingBox(min, max), 0);
    render.PopMatrix(&render);
    EXPECT_EQ(render.GetStackDepth(), 1);
    render.Draw3DFace(face);
    ASSERT_EQ(render.GetBoundingBox(min, max), 1);
    EXPECT_EQ(max.x, 1.0f);
}

} // namespace
