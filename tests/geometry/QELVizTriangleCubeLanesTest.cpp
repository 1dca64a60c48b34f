// The four-cube lane form of the edge and plane tests against the scalar form, bit
// for bit: each lane must give what the scalar edge axes and plane test give for its
// cube. Cases mix exact lattice contact (many ties on the strict comparisons), wide
// random values that round, degenerate triangles and NaN. Built once with SSE2 lanes
// and once with the plain-float lanes. The eight-children form, where this processor
// runs it, is held to the same scalar answers on the same cases.
#include "QELVizTriangleCubeLanes.h"
#include "QELVizTriangleCubeLanes8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
using QELVizLanes::Lanes;

struct FourCubes
{
    float triangle[9];
    float centres[4][3];
    float half;
};

int ScalarEdgeAndPlane(const float triangle[9], const float centre[3], float half)
{
    using namespace QELVizTriangleCubeDetail;
    const float halfExtents[3] = {half, half, half};
    CentredTriangle centred;
    CentreTriangle(centre, triangle, centred);
    if (EdgeAxesSeparate(centred, halfExtents))
    {
        return 0;
    }
    return TrianglePlaneOverlap(centred, halfExtents);
}

unsigned int LaneEdgeAndPlane(const FourCubes& c)
{
    Lanes coordinates[9];
    for (int i = 0; i < 9; ++i)
    {
        coordinates[i] = QELVizLanes::Splat(c.triangle[i]);
    }
    Lanes centre[3];
    for (int a = 0; a < 3; ++a)
    {
        const float values[4] = {c.centres[0][a], c.centres[1][a], c.centres[2][a],
                                 c.centres[3][a]};
        centre[a] = QELVizLanes::Load(values);
    }
    return QELVizTriangleCubeLanes::EdgeAndPlaneBits(coordinates, centre,
                                                     QELVizLanes::Splat(c.half));
}

void ExpectLanesMatchScalar(const FourCubes& c)
{
    const unsigned int bits = LaneEdgeAndPlane(c);
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(testing::Message() << "lane " << k);
        EXPECT_EQ((bits >> k) & 1u,
                  static_cast<unsigned int>(ScalarEdgeAndPlane(c.triangle, c.centres[k], c.half)));
    }
}

// Vertices and centres on a 1/8 lattice: products stay exact, so touching is common.
FourCubes LatticeCubes(std::mt19937& rng)
{
    std::uniform_int_distribution<int> vertex(-12, 12);
    std::uniform_int_distribution<int> centre(-6, 6);
    std::uniform_int_distribution<int> half(0, 6);
    FourCubes c{};
    for (float& v : c.triangle)
    {
        v = static_cast<float>(vertex(rng)) * 0.125f;
    }
    for (auto& centreOf : c.centres)
    {
        for (float& a : centreOf)
        {
            a = static_cast<float>(centre(rng)) * 0.125f;
        }
    }
    c.half = static_cast<float>(half(rng)) * 0.125f;
    return c;
}

// Wide values at a large offset, where every operation rounds.
FourCubes WideCubes(std::mt19937& rng)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float offset = 4096.0f;
    FourCubes c{};
    for (float& v : c.triangle)
    {
        v = offset + unit(rng) * 3.0f;
    }
    for (auto& centreOf : c.centres)
    {
        for (float& a : centreOf)
        {
            a = offset + unit(rng) * 2.0f;
        }
    }
    c.half = std::fabs(unit(rng)) + 0.01f;
    return c;
}

TEST(TriangleCubeLanesTest, LatticeCubesMatchScalarForm)
{
    std::mt19937 rng(1701u);
    for (int i = 0; i < 20000; ++i)
    {
        SCOPED_TRACE(testing::Message() << "sample " << i);
        FourCubes c = LatticeCubes(rng);
        // Every fourth sample gets a degenerate triangle: two or three vertices shared.
        if (i % 4 == 1)
        {
            std::copy(c.triangle, c.triangle + 3, c.triangle + 6);
        }
        else if (i % 4 == 2)
        {
            std::copy(c.triangle, c.triangle + 3, c.triangle + 3);
            std::copy(c.triangle, c.triangle + 3, c.triangle + 6);
        }
        ExpectLanesMatchScalar(c);
    }
}

TEST(TriangleCubeLanesTest, RoundedCubesMatchScalarForm)
{
    std::mt19937 rng(4242u);
    for (int i = 0; i < 20000; ++i)
    {
        SCOPED_TRACE(testing::Message() << "sample " << i);
        ExpectLanesMatchScalar(WideCubes(rng));
    }
}

TEST(TriangleCubeLanesTest, NotANumberMatchesScalarForm)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int coordinate = 0; coordinate < 9; ++coordinate)
    {
        SCOPED_TRACE(testing::Message() << "NaN coordinate " << coordinate);
        FourCubes c = {{0, 0, 0, 1, 0, 0, 0, 1, 0},
                       {{0.5f, 0.5f, 0}, {2, 2, 2}, {0, 0, 0.25f}, {-1, 0.5f, 0}},
                       0.5f};
        c.triangle[coordinate] = nan;
        ExpectLanesMatchScalar(c);
        EXPECT_EQ(LaneEdgeAndPlane(c), 0u);
    }
}

// Two z sides of children: cube 0 of the case is node a, cube 1 node b, each child of half
// side c.half centred as the descent places it.
void ExpectTwoSidesMatchScalar(QELVizTriangleCubeLanes::TwoSidesTest test, const FourCubes& c,
                               float sideA, float sideB)
{
    const unsigned int bits = test(c.triangle, c.centres[0], sideA, c.centres[1], sideB, c.half);
    for (int lane = 0; lane < 8; ++lane)
    {
        SCOPED_TRACE(testing::Message() << "lane " << lane);
        const float* node = c.centres[lane / 4];
        const int k = lane % 4;
        const float child[3] = {(k & 1) != 0 ? node[0] + c.half : node[0] + -c.half,
                                (k & 2) != 0 ? node[1] + c.half : node[1] + -c.half,
                                node[2] + (lane < 4 ? sideA : sideB) * c.half};
        EXPECT_EQ((bits >> lane) & 1u,
                  static_cast<unsigned int>(ScalarEdgeAndPlane(c.triangle, child, c.half)));
    }
}

TEST(TriangleCubeLanesTest, TwoSidesMatchScalarForm)
{
    const QELVizTriangleCubeLanes::TwoSidesTest test = QELVizTriangleCubeLanes::TwoSidesForm();
    if (test == nullptr)
    {
        GTEST_SKIP() << "no eight-lane form in this build or on this processor";
    }
    std::mt19937 rng(2718u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < 20000; ++i)
    {
        SCOPED_TRACE(testing::Message() << "sample " << i);
        FourCubes c = i % 2 == 0 ? LatticeCubes(rng) : WideCubes(rng);
        if (i % 8 == 1)
        {
            std::copy(c.triangle, c.triangle + 3, c.triangle + 6);
        }
        else if (i % 64 == 3)
        {
            c.triangle[i % 9] = nan;
        }
        // Both sides of one node, and sides of two nodes in every pairing.
        if (i % 4 == 0)
        {
            std::copy(c.centres[0], c.centres[0] + 3, c.centres[1]);
        }
        ExpectTwoSidesMatchScalar(test, c, (i & 8) != 0 ? 1.0f : -1.0f,
                                  (i & 16) != 0 ? 1.0f : -1.0f);
    }
}
} // namespace
