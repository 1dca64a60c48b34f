// Triangles lying in the lattice planes of the root cube, where two children whose centres
// round away from their common face leave a gap: with the widened retest of
// QELVizWidenedHalf.h every such triangle of positive area inside the root cube reaches a
// finest cell, in both octrees (positive area as the octrees weigh it). The boxes are chosen so
// that the root centre min + half rounds up on every axis in some and down in the others (checked
// below, so the table cannot drift), at sizes from a tenth of a millimetre to hundreds.
#include "QELVizSizeLimit.h"
#include "QELVizVoxelBox.h"
#include "QELVizVoxelTree.h"

#include "QELGraphicAttributeSet.h"
#include "QELMathPointf.h"
#include "QELVizRootCube.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>

namespace
{
struct Case
{
    const char* name;
    float min[3];
    float extent;
    int rounding; // +1: the root centre rounds up on every axis, -1: down
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// A plane on axis a of a random node of a random depth: the node's centre as the descent
// places it, or the exact lattice value rounded to a float, moved by 0 to 2 ulps.
float LatticePlane(std::mt19937& random, const QELMathPointf& center, float half, int levels, int a)
{
    float c = center[a];
    double exact = center[a];
    float h = half;
    const int depth = std::uniform_int_distribution<int>(0, levels - 1)(random);
    for (int d = 0; d < depth; ++d)
    {
        h = h * 0.5f;
        const bool up = (random() & 1u) != 0;
        c = c + (up ? h : -h);
        exact += up ? double{h} : -double{h};
    }
    float plane = (random() & 1u) != 0 ? c : static_cast<float>(exact);
    const int ulps = std::uniform_int_distribution<int>(-2, 2)(random);
    for (int i = 0; i < std::abs(ulps); ++i)
    {
        plane = std::nextafter(plane, ulps > 0 ? INFINITY : -INFINITY);
    }
    return plane;
}

class LatticePlanes : public testing::TestWithParam<Case>
{
};

TEST_P(LatticePlanes, EveryTriangleReachesAFinestCellInBothOctrees)
{
    const Case& c = GetParam();
    QELMathPointf min(c.min[0], c.min[1], c.min[2]);
    QELMathPointf max(c.min[0] + c.extent, c.min[1] + c.extent, c.min[2] + c.extent);
    QELMathPointf center;
    float half = 0.0f;
    float extent = 0.0f;
    QELVizRootCube(min, max, center, half, extent);
    for (int a = 0; a < 3; ++a)
    {
        const double exact = double{c.min[a]} + double{half};
        ASSERT_EQ(c.rounding > 0 ? double{center[a]} > exact : double{center[a]} < exact, true)
            << "the box's centre no longer rounds as the case says, axis " << a;
    }

    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const int levels : {4, 7, 10})
    {
        // Just above the finest side, so that the tree makes exactly `levels` levels.
        const QELVizSizeLimit limit(std::ldexp(extent, -levels) * 1.001f);
        const float leafHalf = std::ldexp(half, -levels);
        int tried = 0;
        while (tried < 300)
        {
            float v[9];
            const int axis = static_cast<int>(random() % 3u);
            const float plane = LatticePlane(random, center, half, levels, axis);
            // Sizes from a fraction of a finest cell to half the root, inside the root cube.
            const float reach = std::ldexp(extent, -static_cast<int>(random() % 12u));
            for (int a = 0; a < 3; ++a)
            {
                const float base = center[a] - half + unit(random) * extent;
                for (int k = 0; k < 3; ++k)
                {
                    const float offset = k == 0 ? 0.0f : (unit(random) - 0.5f) * reach;
                    v[3 * k + a] = a == axis ? plane : base + offset;
                }
            }
            bool insideRoot = true;
            for (int i = 0; i < 9; ++i)
            {
                insideRoot = insideRoot && std::fabs(v[i] - center[i % 3]) <= half;
            }
            if (!insideRoot || !(QELVizVoxelTree::FaceClamp::Area(v) > 0.0f))
            {
                continue;
            }
            ++tried;

            QELVizVoxelTree tree(min, max, 1);
            ASSERT_EQ(tree.GetNbLevels(), static_cast<unsigned int>(levels));
            tree.AddTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], 0.0f, 1.0f, 0.0f,
                             QELGraphicAttributeSet());
            QELVizVoxelBox box(center, half, leafHalf);
            ASSERT_EQ(box.AddTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], 0.0f,
                                      1.0f, 0.0f, 1.0f),
                      1);
            SCOPED_TRACE(testing::Message()
                         << levels << " levels, plane " << axis << " = " << plane << " (" << v[0]
                         << ", " << v[1] << ", " << v[2] << ") ...");
            ASSERT_GT(tree.GetNbBoxes(static_cast<unsigned int>(levels) - 1), 0u)
                << "the tree stored the triangle in no finest cell";
            ASSERT_EQ(box.GetDepth(), static_cast<unsigned int>(levels) + 1)
                << "the box stored the triangle in no finest cell";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    RoundedCentres, LatticePlanes,
    testing::Values(
        Case{"hundreds_of_millimetres_up",
             {-309.343658f, -495.096527f, 134.214294f},
             57.9977875f,
             1},
        Case{"hundreds_of_millimetres_down",
             {370.483093f, -300.234619f, 422.749634f},
             209.014664f,
             -1},
        Case{"far_out_small_up", {-414.050232f, -396.25177f, -264.336365f}, 5.93943024f, 1},
        Case{"far_out_small_down", {99.9291992f, 231.871155f, -234.180878f}, 4.42349672f, -1},
        Case{"millimetres_up", {12.6837168f, 14.6141272f, 10.3466501f}, 5.89836121f, 1},
        Case{"millimetres_down", {8.01696682f, 12.7253065f, 15.4854174f}, 6.19256163f, -1},
        Case{"tenth_of_a_millimetre_up",
             {0.0919858068f, 0.0855047852f, -0.15650557f},
             0.100357972f,
             1},
        Case{"tenth_of_a_millimetre_down",
             {-0.127892137f, -0.172677264f, -0.192209899f},
             0.10329441f,
             -1}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });
} // namespace
