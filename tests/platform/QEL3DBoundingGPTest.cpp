// The platform's tessellated primitives: lent and allocated hand-outs, Clear,
// the well-formedness check that keeps renders from reading out of bounds,
// and the draw call of each kind.
#include "PlatformRenderTestSupport.h"
#include "QELVizFailingAllocation.h"

#include "QEL3DBoundingGP.h"
#include "QELRender.h"

#include <gtest/gtest.h>

using namespace RenderTest;

namespace
{

// Checks what a primitive hands out when its tessellation is requested: its own arrays, fresh
// copies, or nothing at all. The tests gather the out-parameters of a request in a HandOut and,
// where arrays came back, return them by passing the same variables to Clear. Pointers start null
// and the other values at -1, so one that the primitive leaves unwritten shows up. The last test
// turns to the render side and compares the order of draw calls that the recording render logged.
struct HandOut
{
    // Starts at -1, which is neither the 0 of lent arrays nor the 1 of allocated ones.
    int allocated = -1;
    float* vertices = nullptr;
    int verticesSize = -1;
    float* normals = nullptr;
    int normalsSize = -1;
    int* triangles = nullptr;
    int nbTriangles = -1;
    int* strips = nullptr;
    int nbStrips = -1;
    int* stripLengths = nullptr;
    int* fans = nullptr;
    int nbFans = -1;
    int* fanLengths = nullptr;

    void Request(QEL3DBoundingGP& p)
    {
        p.GetTessellationArrays(&allocated, &vertices, &verticesSize, &normals, &normalsSize,
                                &triangles, &nbTriangles, &strips, &nbStrips, &stripLengths, &fans,
                                &nbFans, &fanLengths);
    }
    // Passes the addresses of the members that Request filled, so the primitive can null the
    // pointers and zero the counts in place.
    void Clear(QEL3DBoundingGP& p)
    {
        p.Clear(&allocated, &vertices, &verticesSize, &normals, &normalsSize, &triangles,
                &nbTriangles, &strips, &nbStrips, &stripLengths, &fans, &nbFans, &fanLengths);
    }
    // Looks at the seven pointers only; the flag and the counts have checks of their own in the
    // tests.
    bool AllNull() const
    {
        return vertices == nullptr && normals == nullptr && triangles == nullptr &&
               strips == nullptr && stripLengths == nullptr && fans == nullptr &&
               fanLengths == nullptr;
    }
};

// Fills every list, so each of the seven copies has something to hold. The triangle list has seven
// entries, which is two triples and a leftover vertex 4.
QELTessellation Sample()
{
    return Numbered(5, {0, 1, 2, 2, 3, 4, 4}, {0, 1, 2, 3}, {4}, {4, 3, 2}, {3});
}

TEST(TessellatedPrimitive, LendsItsOwnArraysWithCountsAndFlagZero)
{
    QEL3DFaceGP face(Sample());
    HandOut h;
    h.Request(face);
    const QELTessellation& t = face.GetTessellation();
    EXPECT_EQ(h.allocated, 0);
    EXPECT_EQ(h.vertices, t.vertices.data());
    EXPECT_EQ(h.normals, t.normals.data());
    EXPECT_EQ(h.triangles, t.triangles.data());
    EXPECT_EQ(h.fanLengths, t.fanLengths.data());
    // Sizes count floats, not vertices: 5 vertices with 3 coordinates each give 15.
    EXPECT_EQ(h.verticesSize, 15);
    EXPECT_EQ(h.normalsSize, 15);
    EXPECT_EQ(h.nbTriangles, 2) << "a trailing partial triple is no triangle";
    EXPECT_EQ(h.nbStrips, 1);
    EXPECT_EQ(h.nbFans, 1);

    h.Clear(face);
    EXPECT_EQ(h.vertices, t.vertices.data()) << "Clear on lent arrays frees nothing";
    EXPECT_EQ(face.GetNbClearCalls(), 1);
    EXPECT_EQ(face.GetNbOutstandingArrays(), 0);
}

TEST(TessellatedPrimitive, AllocatesFreshCopiesThatClearFreesAndNulls)
{
    QEL3DFaceGP face(Sample(), QEL3DBoundingGP::kAllocateOnRequest);
    const QELTessellation& t = face.GetTessellation();
    HandOut first, second;
    first.Request(face);
    second.Request(face);
    EXPECT_EQ(first.allocated, 1);
    EXPECT_NE(first.vertices, t.vertices.data());
    EXPECT_NE(first.vertices, second.vertices) << "each request gets its own copy";
    EXPECT_EQ(std::vector<float>(first.vertices, first.vertices + first.verticesSize), t.vertices);
    // The 4 is the strip's length in Sample; nbStrips would give 1, the number of runs, not of
    // entries.
    EXPECT_EQ(std::vector<int>(first.strips, first.strips + 4), t.strips);
    // Counts hand-outs not yet cleared, not single arrays: two requests of seven arrays give 2.
    EXPECT_EQ(face.GetNbOutstandingArrays(), 2);

    first.Clear(face);
    second.Clear(face);
    EXPECT_TRUE(first.AllNull());
    EXPECT_EQ(first.allocated, 0);
    EXPECT_EQ(first.nbTriangles, 0);
    EXPECT_EQ(face.GetNbOutstandingArrays(), 0);
    EXPECT_EQ(face.GetNbClearCalls(), 2);
}

TEST(TessellatedPrimitive, CopyThatCannotBeAllocatedIsHandedOutEmpty)
{
    if (!AllocationFailuresReachThePlatform())
    {
        GTEST_SKIP() << "allocation failures cannot be injected into the platform library here";
    }
    // Refuse each of the seven copies in turn; the earlier ones must be freed (sanitizer build).
    for (int failing = 1; failing <= 7; ++failing)
    {
        SCOPED_TRACE(failing);
        QEL3DFaceGP face(Sample(), QEL3DBoundingGP::kAllocateOnRequest);
        HandOut h;
        {
            // Armed after the primitive is built, so the allocations for its own vectors are not
            // counted and the n-th one falls inside the request.
            ScopedAllocationFailure failure(failing);
            h.Request(face);
            // Without this check an allocation that was never refused would go unnoticed.
            EXPECT_TRUE(failure.Fired());
        }
        EXPECT_EQ(h.allocated, 0);
        EXPECT_TRUE(h.AllNull());
        EXPECT_EQ(h.nbTriangles + h.nbStrips + h.nbFans, 0);
        EXPECT_EQ(face.GetNbOutstandingArrays(), 0);
    }
}

// The accepted shapes further down use this row type too; whether a row is good or bad is decided
// by the test that holds it.
struct MalformedCase
{
    const char* name;
    QELTessellation tessellation;
};

TEST(TessellatedPrimitive, MalformedTessellationIsHandedOutEmpty)
{
    const auto withNormals = [](QELTessellation t, std::vector<float> normals)
    {
        t.normals = std::move(normals);
        return t;
    };
    // Three vertices make 9 floats, so offsets 0, 3 and 6 are good and vertex 3 becomes offset 9,
    // just past the end. Run lengths may not add up to more than the list holds: 2 + 2 needs four
    // entries where the fan list has three.
    const MalformedCase cases[] = {
        {"TriangleOffsetPastTheVertices", Numbered(3, {0, 1, 3})},
        {"TriangleOffsetAtTheLastFloat",
         []
         {
             QELTessellation t = Numbered(3, {0, 1, 2});
             t.triangles[2] = 7; // 7 + 2 is past the 9 floats
             return t;
         }()},
        {"NegativeOffset",
         []
         {
             QELTessellation t = Numbered(3, {0, 1, 2});
             t.triangles[0] = -3;
             return t;
         }()},
        {"StripLengthsLongerThanTheList", Numbered(3, {}, {0, 1, 2}, {4})},
        {"NegativeStripLength", Numbered(3, {}, {0, 1, 2}, {-1, 3})},
        {"FanLengthsLongerThanTheList", Numbered(3, {}, {}, {}, {0, 1, 2}, {2, 2})},
        {"FanOffsetPastTheVertices", Numbered(3, {}, {}, {}, {0, 1, 9}, {3})},
        {"PerVertexNormalsShorterThanTheVertices",
         withNormals(Numbered(3, {0, 1, 2}), {1, 0, 0, 1, 0, 0})},
        {"NoNormalsAtAll", withNormals(Numbered(3, {0, 1, 2}), {})},
    };
    for (const MalformedCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A good tessellation in this mode answers flag 1 with copies, so the 0 and the nulls
        // below come from the refusal.
        QEL3DFaceGP face(c.tessellation, QEL3DBoundingGP::kAllocateOnRequest);
        EXPECT_FALSE(face.IsWellFormed());
        HandOut h;
        h.Request(face);
        EXPECT_EQ(h.allocated, 0);
        EXPECT_TRUE(h.AllNull());
        EXPECT_EQ(h.nbTriangles + h.nbStrips + h.nbFans, 0);
    }
}

TEST(TessellatedPrimitive, WellFormedEdgeShapesAreAccepted)
{
    const auto withNormals = [](QELTessellation t, std::vector<float> normals)
    {
        t.normals = std::move(normals);
        return t;
    };
    // One normal may serve all vertices, and normals may be missing when nothing forms a triangle,
    // as with a strip of 2. Vertex 2 is offset 6, whose floats end at index 8, the last of 9. Runs
    // of length 0 use up no entries, so their lists can be empty.
    const MalformedCase cases[] = {
        {"Empty", QELTessellation{}},
        {"SingleNormalForManyVertices", withNormals(Numbered(4, {0, 1, 2, 1, 2, 3}), {0, 0, 1})},
        {"NoNormalsButNoTriangleEither", withNormals(Numbered(3, {}, {0, 1}, {2}), {})},
        {"LastVertexOffset", Numbered(3, {2, 2, 2})},
        {"ZeroLengthRuns", Numbered(3, {}, {}, {0, 0}, {}, {0})},
    };
    for (const MalformedCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        QEL3DFaceGP face(c.tessellation);
        EXPECT_TRUE(face.IsWellFormed());
    }
}

// ---- Draw call of each kind ----------------------------------------------------------------

TEST(TessellatedPrimitive, DrawIntoIssuesTheDrawCallOfItsKind)
{
    // Empty tessellations will do, since the recording render logs a call without requesting
    // arrays.
    QEL3DFaceGP face{QELTessellation{}};
    QEL3DPlanarFaceGP planar{QELTessellation{}};
    QEL3DCylinderGP cylinder{QELTessellation{}};
    QEL3DCylinderGP cylinderWithMode{QELTessellation{}};
    cylinderWithMode.SetDrawMode(5);
    QEL3DCurvedPipeGP pipe{QELTessellation{}};
    CallRecordingRender render;
    for (QEL3DBoundingGP* p :
         std::vector<QEL3DBoundingGP*>{&face, &planar, &cylinder, &cylinderWithMode, &pipe})
    {
        // Called through the base class, so the object itself and not the pointer's type must
        // decide which draw call is made.
        p->DrawInto(render);
    }
    EXPECT_EQ(render.calls,
              (std::vector<std::string>{"face", "planar", "cylinder 0", "cylinder 5", "pipe"}));
}

} // namespace
