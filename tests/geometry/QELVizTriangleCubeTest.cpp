// Named contact and near-miss cases for the triangle and cube tests: vertices
// on faces, edges and corners, planes that touch only a corner, triangles
// separated on one axis family alone, and degenerate triangles and cubes.
// Cubes are closed, so every touching case must count as overlap. Values are
// chosen so that single-precision arithmetic on them is exact, except the
// 1.0001 and 3.0001 near misses, whose margins dwarf any rounding.
#include "QELVizTriangleCube.h"

#include <gtest/gtest.h>

#include <array>

namespace
{

struct CubeCase
{
    const char* name;
    QELMathPointf centre;
    float halfSize;
    std::array<float, 9> triangle;
    int inside;
    int overlap;
};

int Inside(const CubeCase& c)
{
    const std::array<float, 9>& t = c.triangle;
    return TriangleInsideCube(c.centre, c.halfSize, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7],
                              t[8]);
}

int Overlap(const CubeCase& c)
{
    const std::array<float, 9>& t = c.triangle;
    return TriangleCubeOverlap(c.centre, c.halfSize, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7],
                               t[8]);
}

const QELMathPointf kOrigin(0.0f, 0.0f, 0.0f);
const QELMathPointf kOffCentre(0.25f, 0.5f, -0.75f);

// Unless named otherwise, the cube is centred at the origin with half size 1.
const CubeCase kCubeCases[] = {
    // Contact on the boundary counts as inside and as overlap.
    {"VertexOnFace", kOrigin, 1.0f, {1, 0, 0, 0, 0.5f, 0, -0.5f, 0, 0.5f}, 1, 1},
    {"AllVerticesOnCorners", kOrigin, 1.0f, {1, 1, 1, -1, -1, -1, 1, -1, -1}, 1, 1},
    {"AllVerticesOnEdgesAndFaces", kOrigin, 1.0f, {1, 1, 0, -1, 0.5f, 1, 0, -1, -0.25f}, 1, 1},
    {"InTopFacePlane", kOrigin, 1.0f, {-0.5f, -0.5f, 1, 0.5f, -0.5f, 1, 0, 0.5f, 1}, 1, 1},
    {"JustAboveTopFace",
     kOrigin,
     1.0f,
     {-0.5f, -0.5f, 1.0001f, 0.5f, -0.5f, 1.0001f, 0, 0.5f, 1.0001f},
     0,
     0},
    {"PlaneTouchesOnlyCorner", kOrigin, 1.0f, {3, 0, 0, 0, 3, 0, 0, 0, 3}, 0, 1},
    {"PlaneJustMissesCorner", kOrigin, 1.0f, {3.0001f, 0, 0, 0, 3.0001f, 0, 0, 0, 3.0001f}, 0, 0},
    {"OnlyOneVertexOnCorner", kOrigin, 1.0f, {1, 1, 1, 3, 2, 1.5f, 2, 3, 4}, 0, 1},
    {"OneVertexJustOffCorner", kOrigin, 1.0f, {1.0001f, 1, 1, 3, 2, 1.5f, 2, 3, 4}, 0, 0},
    {"EdgeAlongCubeEdge", kOrigin, 1.0f, {1, 1, -0.5f, 1, 1, 0.5f, 2, 2, 0}, 0, 1},
    {"EdgeCrossesCubeEdge", kOrigin, 1.0f, {2, 0, 0, 0, 2, 0, 5, 5, -10}, 0, 1},
    // Only the z x e0 axis separates this one: the plane cuts the cube and
    // every face axis overlaps.
    {"SeparatedOnlyByEdgeAxis", kOrigin, 1.0f, {2.25f, 0, 0, 0, 2.25f, 0, 5, 5, -10}, 0, 0},
    {"SurroundsCube", kOrigin, 1.0f, {-10, -10, 0, 10, -10, 0, 0, 10, 0}, 0, 1},
    {"SurroundsCubeInFacePlane", kOrigin, 1.0f, {-10, -10, -1, 10, -10, -1, 0, 10, -1}, 0, 1},
    {"SurroundsCubeJustBelow",
     kOrigin,
     1.0f,
     {-10, -10, -1.0001f, 10, -10, -1.0001f, 0, 10, -1.0001f},
     0,
     0},
    {"CrossesCubeVerticesOutside", kOrigin, 1.0f, {-3, 0.5f, 0, 3, -0.5f, 0.25f, 0, 0, 4}, 0, 1},
    // Three coincident vertices: the face axes alone decide.
    {"PointInside", kOrigin, 1.0f, {0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f}, 1, 1},
    {"PointOnCorner", kOrigin, 1.0f, {-1, 1, -1, -1, 1, -1, -1, 1, -1}, 1, 1},
    {"PointOutside", kOrigin, 1.0f, {1.5f, 0, 0, 1.5f, 0, 0, 1.5f, 0, 0}, 0, 0},
    // Zero-area triangles: the plane test passes, the other twelve decide.
    {"SegmentThroughCube", kOrigin, 1.0f, {-2, 0, 0, 2, 0, 0, 0, 0, 0}, 0, 1},
    {"SegmentTouchesCubeEdge", kOrigin, 1.0f, {2, 0, 0, 0, 2, 0, 1, 1, 0}, 0, 1},
    {"SegmentPassesCubeEdge", kOrigin, 1.0f, {2.5f, 0, 0, 0, 2.5f, 0, 1.25f, 1.25f, 0}, 0, 0},
    {"TwoCoincidentVerticesOutside", kOrigin, 1.0f, {2, 0.5f, 0, 2, 0.5f, 0, 4, 0, 0}, 0, 0},
    // A cube of half size 0 is the single point at its centre.
    {"DegenerateCubeTriangleThroughCentre",
     kOffCentre,
     0.0f,
     {-0.75f, -0.5f, -0.75f, 1.25f, -0.5f, -0.75f, 0.25f, 1.5f, -0.75f},
     0,
     1},
    {"DegenerateCubeTiltedTriangleThroughCentre",
     kOrigin,
     0.0f,
     {1, -1, 0, 0, 1, -1, -1, 0, 1},
     0,
     1},
    {"DegenerateCubeTriangleBesideCentre",
     kOffCentre,
     0.0f,
     {-0.75f, -0.5f, -0.5f, 1.25f, -0.5f, -0.5f, 0.25f, 1.5f, -0.5f},
     0,
     0},
    {"DegenerateCubeAllVerticesAtCentre",
     kOffCentre,
     0.0f,
     {0.25f, 0.5f, -0.75f, 0.25f, 0.5f, -0.75f, 0.25f, 0.5f, -0.75f},
     1,
     1},
    {"DegenerateCubeOneVertexAtCentre",
     kOffCentre,
     0.0f,
     {0.25f, 0.5f, -0.75f, 2, 2, 2, 3, 1, 2},
     0,
     1},
    // Off-centre cube with contact on its low faces.
    {"OffCentreCubeLowCorner",
     QELMathPointf(4, -2, 8),
     0.5f,
     {3.5f, -2.5f, 7.5f, 2, -3, 7, 3, -4, 6},
     0,
     1},
};

TEST(TriangleCubeTest, ContactCountsAndNearMissesDoNot)
{
    for (const CubeCase& c : kCubeCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Inside(c), c.inside) << "inside test";
        EXPECT_EQ(Overlap(c), c.overlap) << "overlap test";
    }
}

// Every vertex order describes the same triangle; the exact cases above must
// not depend on which vertex the projections happen to pick.
TEST(TriangleCubeTest, AnswerDoesNotDependOnVertexOrder)
{
    const int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const CubeCase& c : kCubeCases)
    {
        for (const auto& order : kOrders)
        {
            SCOPED_TRACE(c.name);
            CubeCase permuted = c;
            for (int k = 0; k < 3; ++k)
            {
                for (int a = 0; a < 3; ++a)
                {
                    permuted.triangle[3 * k + a] = c.triangle[3 * order[k] + a];
                }
            }
            EXPECT_EQ(Inside(permuted), c.inside) << "order " << order[0] << order[1] << order[2];
            EXPECT_EQ(Overlap(permuted), c.overlap) << "order " << order[0] << order[1] << order[2];
        }
    }
}

struct BoxCase
{
    const char* name;
    std::array<float, 3> centre;
    std::array<float, 3> halfExtents;
    std::array<float, 9> triangle;
    int overlap;
};

// A flat box (centre (1, 2, 3), half extents 0.5, 2, 0.25) tells the axes apart:
// a test that mixed up hx, hy and hz would misjudge these.
const BoxCase kBoxCases[] = {
    {"TouchesThinFaceFromAbove",
     {1, 2, 3},
     {0.5f, 2, 0.25f},
     {0, 0, 3.25f, 2, 0, 3.25f, 1, 4, 3.25f},
     1},
    {"JustAboveThinFace", {1, 2, 3}, {0.5f, 2, 0.25f}, {0, 0, 3.5f, 2, 0, 3.5f, 1, 4, 3.5f}, 0},
    {"TouchesLongFace", {1, 2, 3}, {0.5f, 2, 0.25f}, {0, 4, 3, 2, 4, 3, 1, 6, 5}, 1},
    {"WouldTouchIfCube", {1, 2, 3}, {0.5f, 2, 0.25f}, {0, 0, 4, 2, 0, 4, 1, 4, 4}, 0},
    {"PlaneTouchesFarCorner",
     {0, 0, 0},
     {0.5f, 2, 0.25f},
     {2.75f, 0, 0, 0, 2.75f, 0, 0, 0, 2.75f},
     1},
    {"PlaneJustMissesFarCorner", {0, 0, 0}, {0.5f, 2, 0.25f}, {3, 0, 0, 0, 3, 0, 0, 0, 3}, 0},
    // Edge axis z x e0 with unequal radius terms |ey|*hx + |ex|*hy.
    {"SegmentTouchesEdgeOfFlatBox",
     {0, 0, 0},
     {0.5f, 2, 0.25f},
     {1.5f, 0, 0, 0, 3, 0, 0.5f, 2, 0},
     1},
    {"SegmentPassesEdgeOfFlatBox",
     {0, 0, 0},
     {0.5f, 2, 0.25f},
     {1.75f, 0, 0, 0, 3.5f, 0, 0.875f, 1.75f, 0},
     0},
};

TEST(TriangleBoxTest, UsesEachAxisOwnHalfExtent)
{
    for (const BoxCase& c : kBoxCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TriangleBoxOverlap(c.centre.data(), c.halfExtents.data(), c.triangle.data()),
                  c.overlap);
    }
}

struct PlaneCase
{
    const char* name;
    std::array<float, 3> normal;
    float d;
    std::array<float, 3> halfExtents;
    int overlap;
};

const PlaneCase kPlaneCases[] = {
    {"ThroughCentre", {1, 2, 3}, 0, {1, 1, 1}, 1},
    {"TouchesPositiveCorner", {1, 1, 1}, -3, {1, 1, 1}, 1},
    {"TouchesNegativeCorner", {1, 1, 1}, 3, {1, 1, 1}, 1},
    {"PastPositiveCorner", {1, 1, 1}, -3.0001f, {1, 1, 1}, 0},
    {"PastNegativeCorner", {1, 1, 1}, 3.0001f, {1, 1, 1}, 0},
    {"MixedSignsTouchCorner", {-1, 2, -4}, -7, {1, 1, 1}, 1},
    {"MixedSignsPastCorner", {-1, 2, -4}, 7.5f, {1, 1, 1}, 0},
    {"ZeroComponentsTouchFace", {0, 0, -2}, 1, {0.5f, 0.5f, 0.5f}, 1},
    {"ZeroComponentsPastFace", {0, 0, -2}, 1.5f, {0.5f, 0.5f, 0.5f}, 0},
    {"NegativeZeroComponent", {-0.0f, 1, 0}, -2, {3, 2, 1}, 1},
    {"ZeroNormalZeroOffset", {0, 0, 0}, 0, {1, 1, 1}, 1},
    {"ZeroNormalNegativeZeroOffset", {0, 0, 0}, -0.0f, {1, 1, 1}, 1},
    {"ZeroNormalOffset", {0, 0, 0}, 1, {1, 1, 1}, 0},
    {"DegenerateBoxThroughCentre", {1, -2, 3}, 0, {0, 0, 0}, 1},
    {"DegenerateBoxBesidePlane", {1, -2, 3}, 0.5f, {0, 0, 0}, 0},
};

TEST(PlaneBoxTest, AcceptsTouchingPlanesOnly)
{
    for (const PlaneCase& c : kPlaneCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaneBoxOverlap(c.normal.data(), c.d, c.halfExtents.data()), c.overlap);
    }
}

// Outside data may carry NaN; the tests answer it without reading out of
// bounds, and the inside test never calls a NaN vertex inside.
TEST(TriangleCubeTest, NotANumberIsNeverInside)
{
    const float nan = std::nanf("");
    const float kFinite[9] = {0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 0, 0, -0.5f, 0.25f};
    for (int i = 0; i < 9; ++i)
    {
        SCOPED_TRACE(i);
        float t[9];
        std::copy(kFinite, kFinite + 9, t);
        t[i] = nan;
        EXPECT_EQ(
            TriangleInsideCube(kOrigin, 1.0f, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]),
            0);
        EXPECT_EQ(TriangleCubeOverlap(kOrigin, 1.0f, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7],
                                      t[8]),
                  0);
    }
    EXPECT_EQ(TriangleInsideCube(kOrigin, nan, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(TriangleCubeOverlap(kOrigin, nan, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
}

} // namespace
