// The voxel render's triangulation: which triangles a tessellation yields and
// in what order, where the composed stack puts them, which normal and
// attribute set each carries, and when the primitive's arrays go back.
#include "RenderTestSupport.h"

#include "QEL3DBoundingGP.h"
#include "QELPrimitiveRep.h"
#include "QELVizVoxelTree.h"

#include <gtest/gtest.h>

#include <functional>

using namespace RenderTest;

namespace
{

// ---- Which triangles, in which order -------------------------------------------------------

struct RunCase
{
    const char* name;
    // Index lists are given as vertex numbers, and the strip and fan lists each come with a list
    // of run lengths that cuts them into runs.
    QELTessellation tessellation;
    std::vector<NumberedTriangle> expected; // {v0, v1, v2, normal source}
};

// Each case fixes both the triangles and their order: separate triangles come first, then strips,
// then fans. A run of n vertices gives n - 2 triangles, and a run shorter than three gives none.
std::vector<RunCase> RunCases()
{
    // Run lengths {2, 4} over six strip indices show the cursor rule: the first run uses up 0 and
    // 1 without a triangle, so the second starts at 2 and gives {2, 3, 4} and {3, 4, 5}. If a
    // short run did not advance the cursor, the second would wrongly start at 0.
    return {
        {"StripOfFiveGivesThreeUnswappedTriangles",
         Numbered(5, {}, {0, 1, 2, 3, 4}, {5}),
         {{0, 1, 2, 0}, {1, 2, 3, 1}, {2, 3, 4, 2}}},
        {"FanOfFiveSharesItsCentreAndItsNormal",
         Numbered(5, {}, {}, {}, {0, 1, 2, 3, 4}, {5}),
         {{0, 1, 2, 0}, {0, 2, 3, 0}, {0, 3, 4, 0}}},
        {"StripOfTwoIsSkippedButItsIndicesAreConsumed",
         Numbered(6, {}, {0, 1, 2, 3, 4, 5}, {2, 4}),
         {{2, 3, 4, 2}, {3, 4, 5, 3}}},
        {"StripOfOneThenThree", Numbered(4, {}, {0, 1, 2, 3}, {1, 3}), {{1, 2, 3, 1}}},
        {"StripOfZeroThenThree", Numbered(3, {}, {0, 1, 2}, {0, 3}), {{0, 1, 2, 0}}},
        {"FanOfTwoIsSkippedButItsIndicesAreConsumed",
         Numbered(6, {}, {}, {}, {0, 1, 2, 3, 4, 5}, {2, 4}),
         {{2, 3, 4, 2}, {2, 4, 5, 2}}},
        {"FanOfOneThenThree", Numbered(4, {}, {}, {}, {0, 1, 2, 3}, {1, 3}), {{1, 2, 3, 1}}},
        {"FanOfZeroThenThree", Numbered(3, {}, {}, {}, {0, 1, 2}, {0, 3}), {{0, 1, 2, 0}}},
        {"OnlyShortRunsGiveNothing", Numbered(3, {}, {0, 1, 2}, {1, 2}, {0, 1}, {0, 2}), {}},
        {"SeparateThenStripsThenFans",
         Numbered(5, {4, 3, 2}, {0, 1, 2, 3}, {4}, {1, 3, 4}, {3}),
         {{4, 3, 2, 4}, {0, 1, 2, 0}, {1, 2, 3, 1}, {1, 3, 4, 1}}},
        {"SeveralStripsAndFansKeepTheirOwnCursors",
         Numbered(6, {}, {0, 1, 2, 3, 4, 5}, {3, 3}, {5, 4, 3, 2, 1, 0}, {3, 3}),
         {{0, 1, 2, 0}, {3, 4, 5, 3}, {5, 4, 3, 5}, {2, 1, 0, 2}}},
        {"SeparateTrianglesInIndexOrder",
         Numbered(4, {0, 1, 2, 3, 2, 1, 1, 1, 1}),
         {{0, 1, 2, 0}, {3, 2, 1, 3}, {1, 1, 1, 1}}},
        {"EmptyTessellationGivesNothing", QELTessellation{}, {}},
    };
}

TEST(VoxelRenderTriangulation, YieldsTheTrianglesOfSeparateStripAndFanListsInOrder)
{
    for (const RunCase& c : RunCases())
    {
        SCOPED_TRACE(c.name);
        RecordingRender render;
        QEL3DFaceGP face(c.tessellation);
        render.Draw3DFace(face);
        // Numbers reads back only the x of each vertex and of the normal, less 100, which is
        // enough because x encodes the vertex number. Comparing whole vectors also checks count
        // and order.
        EXPECT_EQ(Numbers(render.captured), c.expected);
    }
}

// A primitive that hands out whatever counts it is told, to reach the render's
// own guards against counts the platform's primitives never produce.
class CountOverridingFace : public QEL3DFaceGP
{
public:
    CountOverridingFace(QELTessellation t, int nbTriangles, int nbStrips, int nbFans)
        : QEL3DFaceGP(std::move(t)), _nbTriangles(nbTriangles), _nbStrips(nbStrips), _nbFans(nbFans)
    {
    }
    // The arrays and the allocated flag stay those of the base class; only the three counts are
    // replaced, so a count can disagree with the array it describes.
    void GetTessellationArrays(int* allocated, float** vertices, int* verticesSize, float** normals,
                               int* normalsSize, int** triangles, int* nbTriangles, int** strips,
                               int* nbStrips, int** stripLengths, int** fans, int* nbFans,
                               int** fanLengths) override
    {
        // The base call has to come first, since it writes the same count outputs and would
        // otherwise undo the overrides.
        QEL3DFaceGP::GetTessellationArrays(allocated, vertices, verticesSize, normals, normalsSize,
                                           triangles, nbTriangles, strips, nbStrips, stripLengths,
                                           fans, nbFans, fanLengths);
        *nbTriangles = _nbTriangles;
        *nbStrips = _nbStrips;
        *nbFans = _nbFans;
    }

private:
    int _nbTriangles, _nbStrips, _nbFans;
};

TEST(VoxelRenderTriangulation, CountsOfZeroOrLessGiveNoTriangles)
{
    const struct
    {
        const char* name;
        // The last negative case is the smallest int, written as a subtraction because the literal
        // 2147483648 does not fit a 32-bit int before the minus is applied.
        int nbTriangles, nbStrips, nbFans;
    } cases[] = {{"AllZero", 0, 0, 0}, {"AllNegative", -1, -5, -2147483647 - 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingRender render;
        // Each of the three lists really holds one triangle, so an empty capture can only come
        // from the overridden counts, not from missing data.
        CountOverridingFace face(Numbered(3, {0, 1, 2}, {0, 1, 2}, {3}, {0, 1, 2}, {3}),
                                 c.nbTriangles, c.nbStrips, c.nbFans);
        render.Draw3DFace(face);
        EXPECT_TRUE(render.captured.empty());
    }
}

TEST(VoxelRenderTriangulation, NullPrimitiveDoesNothing)
{
    RecordingRender render;
    // PartTesselation is called directly, through the using-declaration in RecordingRender,
    // because Draw3DFace takes a reference and cannot be given a null primitive.
    render.PartTesselation(nullptr);
    EXPECT_TRUE(render.captured.empty());
}

// ---- Normals -------------------------------------------------------------------------------

TEST(VoxelRenderTriangulation, SingleNormalIsCarriedUnchangedByEveryTriangleWhateverItsWinding)
{
    // One separate triangle, two from the strip of four and two from the fan of four make the five
    // expected below.
    QELTessellation t = Numbered(5, {0, 1, 2}, {0, 1, 2, 3}, {4}, {0, 1, 2, 3}, {4});
    // Replacing the per-vertex normals with exactly three floats is what selects the single-normal
    // mode.
    t.normals = {0.0f, -0.5f, 2.0f}; // unnormalised on purpose: it must arrive as given
    RecordingRender render;
    QEL3DFaceGP face(t);
    render.Draw3DFace(face);
    ASSERT_EQ(render.captured.size(), 5u);
    for (const CapturedTriangle& c : render.captured)
    {
        // The second triangle of a strip winds the opposite way to the first, so a render that
        // compensated for winding would deliver a negated normal here.
        EXPECT_EQ(c.normal, (std::array<float, 3>{0.0f, -0.5f, 2.0f}))
            << "strip triangles are not flipped";
    }
}

TEST(VoxelRenderTriangulation, NormalArrayOfOtherSizesIsReadPerVertex)
{
    // Six floats: not single-normal mode even though the first three look like one.
    QELTessellation t;
    // Two vertices are enough, since a triangle may repeat one.
    t.vertices = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    t.normals = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    // Indices are offsets into the float arrays, not vertex numbers: 3 is the second vertex. The
    // triangle takes the normal of its first index, floats 3 to 5, hence {4, 5, 6}; single-normal
    // mode would give {1, 2, 3}.
    t.triangles = {3, 0, 3};
    RecordingRender render;
    QEL3DFaceGP face(t);
    render.Draw3DFace(face);
    ASSERT_EQ(render.captured.size(), 1u);
    EXPECT_EQ(render.captured[0].normal, (std::array<float, 3>{4.0f, 5.0f, 6.0f}));
}

// ---- Where the composed stack puts the triangles --------------------------------------------

struct TransformCase
{
    const char* name;
    // Runs on a fresh render before the draw and leaves the matrix stack in the state under test.
    std::function<void(QELVizVoxelRender&)> stack;
    // Images of the unit triangle (0, 0, 0), (1, 0, 0), (0, 1, 0), as x, y, z for each vertex in
    // turn.
    std::array<float, 9> expectedVertices;
};

std::vector<TransformCase> TransformCases()
{
    return {
        {"EmptyStackIsIdentity", [](QELVizVoxelRender&) {}, {0, 0, 0, 1, 0, 0, 0, 1, 0}},
        {"Translation",
         [](QELVizVoxelRender& r)
         {
             // The matrix is a local that is gone before the draw happens, so the stack has to
             // hold its own copy; the same goes for the other cases.
             QEL4x4Matrix t = Translation(10, 20, 30);
             r.PushMatrix(t);
         },
         {10, 20, 30, 11, 20, 30, 10, 21, 30}},
        {"QuarterTurn",
         [](QELVizVoxelRender& r)
         {
             // The turn takes (x, y) to (-y, x), so (1, 0, 0) lands on (0, 1, 0) and (0, 1, 0) on
             // (-1, 0, 0).
             QEL4x4Matrix q = QuarterTurnZ();
             r.PushMatrix(q);
         },
         {0, 0, 0, 0, 1, 0, -1, 0, 0}},
        {"TopOfStackAppliesFirst",
         [](QELVizVoxelRender& r)
         {
             // A translation and a turn do not commute, so the result tells the order apart: (1,
             // 0, 0) goes to (11, 0, 0) and then (0, 11, 0). Applied the other way round it would
             // end at (10, 1, 0).
             QEL4x4Matrix outer = QuarterTurnZ();
             QEL4x4Matrix inner = Translation(10, 0, 0);
             r.PushMatrix(outer);
             r.PushMatrix(inner);
         },
         // translate by (10, 0, 0), then turn
         {0, 10, 0, 0, 11, 0, -1, 10, 0}},
        {"InitialMatrixSitsUnderLaterPushes",
         [](QELVizVoxelRender& r)
         {
             // The third vertex (0, 1, 0) turns to (-1, 0, 0) and then shifts to (4, 0, 0). Were
             // the initial matrix applied first, the origin would end at (0, 5, 0) instead of (5,
             // 0, 0).
             r.SetInitialMatrix(Translation(5, 0, 0));
             QEL4x4Matrix q = QuarterTurnZ();
             r.PushMatrix(q);
         },
         // turn first, then the initial translation
         {5, 0, 0, 5, 1, 0, 4, 0, 0}},
        {"PoppedMatrixNoLongerApplies",
         [](QELVizVoxelRender& r)
         {
             QEL4x4Matrix a = Translation(1, 2, 3);
             QEL4x4Matrix b = Translation(100, 100, 100);
             r.PushMatrix(a);
             r.PushMatrix(b);
             r.PopMatrix(&r);
         },
         {1, 2, 3, 2, 2, 3, 1, 3, 3}},
        {"PopOnEmptyStackThenPushKeepsThePush",
         [](QELVizVoxelRender& r)
         {
             // A pop with nothing pushed must leave the stack usable: the push that follows still
             // has to take effect as its only matrix.
             r.PopMatrix(&r);
             QEL4x4Matrix a = Translation(0, 0, 7);
             r.PushMatrix(a);
         },
         {0, 0, 7, 1, 0, 7, 0, 1, 7}},
        {"LaterChangesToThePushedMatrixDoNotReachTheStack",
         [](QELVizVoxelRender& r)
         {
             QEL4x4Matrix a = Translation(1, 0, 0);
             r.PushMatrix(a);
             // Written after the push, so a stack that only referred to the caller's matrix would
             // no longer give the shift by 1.
             a[12] = 50.0f;
         },
         {1, 0, 0, 2, 0, 0, 1, 1, 0}},
        {"InPlaceProductsAndThe3x3PushLeaveTheStackAlone",
         [](QELVizVoxelRender& r)
         {
             // The halved coefficient and the shift by 9 are chosen to show up in the vertices if
             // either product or the 3x3 push reached the stack.
             QEL3x3Matrix half;
             half.m[0] = 0.5f;
             r.PushMatrix(half);
             r *= Translation(9, 9, 9);
             r *= half;
         },
         {0, 0, 0, 1, 0, 0, 0, 1, 0}},
    };
}

TEST(VoxelRenderTriangulation, MapsVerticesThroughTheStackComposedTopFirst)
{
    for (const TransformCase& c : TransformCases())
    {
        SCOPED_TRACE(c.name);
        // A new render for each case keeps one case's matrices out of the next.
        RecordingRender render;
        c.stack(render);
        QEL3DFaceGP face(UnitTriangle());
        render.Draw3DFace(face);
        ASSERT_EQ(render.captured.size(), 1u);
        EXPECT_EQ(render.captured[0].vertices, c.expectedVertices);
        EXPECT_EQ(render.captured[0].normal, (std::array<float, 3>{0, 0, 1}));
    }
}

TEST(VoxelRenderTriangulation, PerVertexNormalsAreNotTransformed)
{
    QELTessellation t;
    t.vertices = {1, 0, 0, 0, 0, 0, 0, 0, 1};
    // The first normal lies in the plane of the turn on purpose. A quarter turn about z would take
    // (1, 0, 0) to (0, 1, 0), while a normal along z would look the same whether transformed or
    // not.
    t.normals = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    t.triangles = {0, 3, 6};
    RecordingRender render;
    QEL4x4Matrix q = QuarterTurnZ();
    render.PushMatrix(q);
    QEL3DFaceGP face(t);
    render.Draw3DFace(face);
    ASSERT_EQ(render.captured.size(), 1u);
    EXPECT_EQ(render.captured[0].vertices, (std::array<float, 9>{0, 1, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(render.captured[0].normal, (std::array<float, 3>{1, 0, 0}));
}

TEST(VoxelRenderTriangulation, CompositionIsTheProductOfTheStackBitForBit)
{
    // Coefficients that do not multiply exactly: the captured vertex must equal
    // identity *= top *= bottom, mapped once, not a vertex mapped twice.
    float a[16], b[16];
    for (int i = 0; i < 16; ++i)
    {
        a[i] = 0.1f * static_cast<float>(i + 1);
        b[i] = 1.0f / static_cast<float>(i + 3);
    }
    const QEL4x4Matrix bottom(a), top(b);
    // Starts from identity and multiplies in the same order as the render, because float products
    // round at each step and another grouping could differ in the last bits.
    QEL4x4Matrix expected;
    expected *= top;
    expected *= bottom;
    const QELMathPointf p = expected.Map(0.3f, 0.7f, 1.9f);

    QELTessellation t;
    t.vertices = {0.3f, 0.7f, 1.9f};
    t.normals = {0, 0, 1};
    // One vertex used three times is enough: the triangle has no area, but it is recorded before
    // any tree sees it.
    t.triangles = {0, 0, 0};
    RecordingRender render;
    QEL4x4Matrix pushedBottom = bottom, pushedTop = top;
    render.PushMatrix(pushedBottom);
    render.PushMatrix(pushedTop);
    QEL3DFaceGP face(t);
    render.Draw3DFace(face);
    ASSERT_EQ(render.captured.size(), 1u);
    // Exact equality is intended; a tolerance would hide a vertex mapped through the matrices one
    // after the other.
    EXPECT_EQ(render.captured[0].vertices[0], p.x);
    EXPECT_EQ(render.captured[0].vertices[1], p.y);
    EXPECT_EQ(render.captured[0].vertices[2], p.z);
}

// ---- Attribute set of each triangle -------------------------------------------------------

TEST(VoxelRenderTriangulation, EachTriangleCarriesTheCurrentSetWithColour255AndTheForeground)
{
    const struct
    {
        const char* name;
        int lock;
        // The second word of the set holds the foreground. Under the lock it stays 0 rather than
        // falling back to the current set's 0x55555555.
        std::uint32_t expectedWord1;
    } cases[] = {{"Unlocked", 0, 0x11223344u}, {"LockedKeepsTheStartingZero", 1, 0u}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingRender render;
        // Only the low byte of the first word changes on the way to a triangle: 0xABCDEF01 becomes
        // 0xABCDEFFF, where 0xFF is the 255.
        render.SetCurrentAttributeSet(QELGraphicAttributeSet(0xABCDEF01u, 0x55555555u));
        // The lock has to be set before the foreground, since it is the later SetForegroundRGBA
        // call that it makes ineffective.
        render.SetForegroundLock(c.lock);
        render.SetForegroundRGBA(0x11223344);
        QEL3DFaceGP face(Numbered(4, {0, 1, 2}, {0, 1, 2, 3}, {4}));
        render.Draw3DFace(face);
        ASSERT_EQ(render.captured.size(), 3u);
        for (const CapturedTriangle& captured : render.captured)
        {
            EXPECT_EQ(captured.attributes, QELGraphicAttributeSet(0xABCDEFFFu, c.expectedWord1));
        }
        EXPECT_EQ(render.GetCurrentAttributeSet(), QELGraphicAttributeSet(0xABCDEF01u, 0x55555555u))
            << "the base's current set is only copied";
    }
}

// ---- Returning the arrays -----------------------------------------------------------------

TEST(VoxelRenderTriangulation, ClearFollowsTheLastTriangleOnlyWhenTheArraysWereAllocated)
{
    const struct
    {
        const char* name;
        QEL3DBoundingGP::Ownership ownership;
        QELTessellation tessellation;
        // The full sequence of events, so a second request, a clear between triangles or a
        // repeated clear would each break the comparison.
        std::vector<std::string> expectedLog;
    } cases[] = {
        {"LentArraysAreNeverCleared",
         QEL3DBoundingGP::kLendArrays,
         Numbered(4, {0, 1, 2}, {}, {}, {0, 1, 2}, {3}),
         {"request", "triangle", "triangle"}},
        {"AllocatedArraysAreClearedOnceAfterTheLastTriangle",
         QEL3DBoundingGP::kAllocateOnRequest,
         Numbered(4, {0, 1, 2}, {}, {}, {0, 1, 2}, {3}),
         {"request", "triangle", "triangle", "clear"}},
        {"AllocatedButEmptyIsStillCleared",
         QEL3DBoundingGP::kAllocateOnRequest,
         QELTessellation{},
         {"request", "clear"}},
        {"LentAndEmptyIsNeverCleared",
         QEL3DBoundingGP::kLendArrays,
         QELTessellation{},
         {"request"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        // Render and primitive write to one shared log, which is what makes the order of triangles
        // against request and clear visible.
        RecordingRender render(&log);
        LoggingPrimitive<QEL3DFaceGP> face(c.tessellation, c.ownership, &log);
        render.Draw3DFace(face);
        EXPECT_EQ(log, c.expectedLog);
        EXPECT_EQ(face.GetNbOutstandingArrays(), 0) << "every allocated copy went back";
    }
}

// ---- The four draws -----------------------------------------------------------------------

TEST(VoxelRenderTriangulation, EveryFaceLikeKindGivesTheSameTriangles)
{
    // One separate triangle, two from the strip and one from the fan: all three lists take part,
    // giving the four triangles asserted below.
    const QELTessellation t = Numbered(5, {0, 1, 2}, {1, 2, 3, 4}, {4}, {4, 0, 1}, {3});
    RecordingRender reference;
    QEL3DFaceGP face(t);
    reference.Draw3DFace(face);
    ASSERT_EQ(reference.captured.size(), 4u);

    QEL3DPlanarFaceGP planar(t);
    QEL3DCylinderGP cylinder(t);
    QEL3DCurvedPipeGP pipe(t);
    const struct
    {
        const char* name;
        // The cylinder is drawn with 0 and with 5 to show that its second argument does not affect
        // the triangles. The last case starts from the primitive's own DrawInto instead of calling
        // the render's method.
        std::function<void(QELVizVoxelRender&)> draw;
    } cases[] = {
        {"PlanarFace", [&](QELVizVoxelRender& r) { r.Draw3DPlanarFace(planar); }},
        {"CylinderWithZero", [&](QELVizVoxelRender& r) { r.Draw3DCylinder(cylinder, 0); }},
        {"CylinderWithFive", [&](QELVizVoxelRender& r) { r.Draw3DCylinder(cylinder, 5); }},
        {"CurvedPipe", [&](QELVizVoxelRender& r) { r.Draw3DCurvedPipe(pipe); }},
        {"PlanarFaceThroughItsLeaf", [&](QELVizVoxelRender& r) { planar.DrawInto(r); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingRender render;
        c.draw(render);
        EXPECT_EQ(Numbers(render.captured), Numbers(reference.captured));
    }
}

// A planar face reaches Draw3DFace through virtual dispatch, so a subclass
// that handles faces sees planar faces too.
TEST(VoxelRenderTriangulation, PlanarFaceGoesThroughAnOverriddenDraw3DFace)
{
    class FaceCounting : public RecordingRender
    {
    public:
        void Draw3DFace(QEL3DFaceGP& face) override
        {
            ++faces;
            // Forwarding to the base keeps the triangulation running, so the test can check both
            // that the override was reached once and that the triangle still came out.
            RecordingRender::Draw3DFace(face);
        }
        int faces = 0;
    };
    FaceCounting render;
    QEL3DPlanarFaceGP planar(UnitTriangle());
    render.Draw3DPlanarFace(planar);
    EXPECT_EQ(render.faces, 1);
    EXPECT_EQ(render.captured.size(), 1u);
}

} // namespace
