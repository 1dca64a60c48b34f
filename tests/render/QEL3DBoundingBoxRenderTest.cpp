// The bounding-box render: the box of what a scene graph draws under nested
// transforms, which vertices count, its answer when nothing was drawn, and
// its agreement with the points the voxel render hands to its tree.
#include "QELVizFailingAllocation.h"
#include "RenderTestSupport.h"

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

struct Box
{
    long written;
    QELMathPointf min, max;
};

// Corners start at a marker so a test sees whether they were written.
Box Measure(QELRep& rep, const QELMathTransformation& transformation = QELMathTransformation())
{
    QELSupport support = Support();
    QEL3DBoundingBoxRender render(support, transformation);
    rep.Draw(render, 1);
    Box box{0, QELMathPointf(-7, -7, -7), QELMathPointf(-7, -7, -7)};
    box.written = render.GetBoundingBox(box.min, box.max);
    return box;
}

void ExpectCorners(const Box& box, QELMathPointf min, QELMathPointf max)
{
    EXPECT_EQ(box.written, 1);
    for (int axis = 0; axis < 3; ++axis)
    {
        EXPECT_EQ(box.min[axis], min[axis]) << "min, axis " << axis;
        EXPECT_EQ(box.max[axis], max[axis]) << "max, axis " << axis;
    }
}

QELPrimitiveRep* Leaf(QEL3DBoundingGP* primitive)
{
    auto* leaf = new QELPrimitiveRep;
    EXPECT_EQ(leaf->AddPrimitive(primitive), 1);
    return leaf;
}

QELGroupRep* Group(const QEL4x4Matrix& matrix, QELRep* child)
{
    auto* group = new QELGroupRep(matrix);
    EXPECT_EQ(group->AddChild(child), 1);
    return group;
}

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
        const Box box = Measure(*c.rep);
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

// Per-axis extremes of the captured vertices; false when nothing was captured.
bool CapturedExtent(const std::vector<CapturedTriangle>& captured, QELMathPointf& lo,
                    QELMathPointf& hi)
{
    if (captured.empty())
    {
        return false;
    }
    lo = QELMathPointf(captured[0].vertices[0], captured[0].vertices[1], captured[0].vertices[2]);
    hi = lo;
    for (const CapturedTriangle& c : captured)
    {
        for (int i = 0; i < 9; ++i)
        {
            const float v = c.vertices[i];
            lo[i % 3] = v < lo[i % 3] ? v : lo[i % 3];
            hi[i % 3] = v > hi[i % 3] ? v : hi[i % 3];
        }
    }
    return true;
}

// The box is built from exactly the points the voxel render captures: its
// corners are the per-axis extremes of the captured vertices, bit for bit.
TEST(BoundingBoxRender, AgreesBitForBitWithThePointsTheVoxelRenderCaptures)
{
    float rotation[16] = {0.8f, 0.6f, 0.0f, 0.0f, -0.6f, 0.8f, 0.0f, 0.0f,
                          0.0f, 0.0f, 1.0f, 0.0f, 0.1f,  0.2f, 0.3f, 1.0f};
    QELTessellation t;
    for (int i = 0; i < 30; ++i)
    {
        const float f = static_cast<float>(i);
        t.vertices.insert(t.vertices.end(), {0.37f * f, 1.0f / (f + 1.0f), -0.11f * f * f});
    }
    t.normals = {0, 0, 1};
    t.triangles = Offsets({0, 5, 9, 2, 2, 7});
    t.strips = Offsets({10, 11, 12, 13, 14, 15});
    t.stripLengths = {2, 4};
    t.fans = Offsets({20, 29, 3, 27});
    t.fanLengths = {4};
    QELGroupRep* root = Group(QEL4x4Matrix(rotation),
                              Group(Translation(3.3f, -1.7f, 0.9f), Leaf(new QEL3DFaceGP(t))));
    const QELMathTransformation transformation(Translation(-0.25f, 0.5f, 12.0f));
    const Box box = Measure(*root, transformation);

    RecordingRender voxel;
    voxel.SetInitialMatrix(transformation.GetMatrix());
    root->Draw(voxel, 1);
    QELMathPointf lo, hi;
    ASSERT_TRUE(CapturedExtent(voxel.captured, lo, hi));
    ExpectCorners(box, lo, hi);
    root->Destroy();
}

// Random tessellations (short and empty runs included) under random nested
// affine transforms: the bounding-box render walks the lists on its own, and
// its corners must be, bit for bit, the extremes of what the voxel render
// captures; when nothing is captured it must answer 0.
TEST(BoundingBoxRender, AgreesBitForBitWithThePointsTheVoxelRenderCapturesOnRandomScenes)
{
    std::mt19937 random(20261222u);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    std::uniform_real_distribution<float> coefficient(-2.0f, 2.0f);
    const auto below = [&random](int n)
    { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto randomMatrix = [&]
    {
        QEL4x4Matrix m;
        for (const int i : {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14})
        {
            m[i] = i >= 12 ? coordinate(random) : coefficient(random);
        }
        return m;
    };
    const auto randomRuns =
        [&](int nbVertices, std::vector<int>& offsets, std::vector<int>& lengths)
    {
        for (int run = below(4); run > 0; --run)
        {
            const int length = below(7);
            lengths.push_back(length);
            for (int i = 0; i < length; ++i)
            {
                offsets.push_back(3 * below(nbVertices));
            }
        }
    };

    int capturedScenes = 0;
    for (int trial = 0; trial < 300; ++trial)
    {
        SCOPED_TRACE(trial);
        const int nbVertices = 1 + below(20);
        QELTessellation t;
        for (int i = 0; i < 3 * nbVertices; ++i)
        {
            t.vertices.push_back(coordinate(random));
        }
        t.normals = {0, 0, 1};
        for (int i = 3 * below(4); i > 0; --i)
        {
            t.triangles.push_back(3 * below(nbVertices));
        }
        randomRuns(nbVertices, t.strips, t.stripLengths);
        randomRuns(nbVertices, t.fans, t.fanLengths);

        QELRep* scene = Leaf(new QEL3DFaceGP(t));
        for (int depth = below(4); depth > 0; --depth)
        {
            scene = Group(randomMatrix(), scene);
        }
        const QELMathTransformation transformation(randomMatrix());
        const Box box = Measure(*scene, transformation);

        RecordingRender voxel;
        voxel.SetInitialMatrix(transformation.GetMatrix());
        scene->Draw(voxel, 1);
        QELMathPointf lo, hi;
        if (CapturedExtent(voxel.captured, lo, hi))
        {
            ++capturedScenes;
            ExpectCorners(box, lo, hi);
        }
        else
        {
            EXPECT_EQ(box.written, 0);
        }
        scene->Destroy();
    }
    EXPECT_GT(capturedScenes, 100) << "the generator should mostly draw something";
}

} // namespace
