// The insertion's shortcut for small triangles (the path read off integer cell
// coordinates) against the literal model of the insertion rules: every index, child
// entry, weight and normal must match, on boxes near the origin and far from it, with
// triangles an ulp or a few from the planes the descent splits at (computed with its
// own rounding), on them, and well inside one cell. Where the shortcut must not be
// taken, the tested steps have to give the same tables too.
#include "QELVizLiteralTree.h"
#include "QELVizVoxelTreeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace treetest;

namespace
{

struct BoxCase
{
    const char* name;
    QELMathPointf min;
    float side;
};

// A triangle about `size` across with its lowest corner near `at`, in general position.
Triangle TriangleAt(const QELMathPointf& at, float size, std::mt19937& rng)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Triangle t = {};
    for (int a = 0; a < 3; ++a)
    {
        t.v[a] = at[a];
        t.v[3 + a] = at[a] + size * unit(rng);
        t.v[6 + a] = at[a] + size * unit(rng);
    }
    for (float& c : t.n)
    {
        c = unit(rng) - 0.5f;
    }
    return t;
}

TEST(VoxelTreeShortcut, TablesEqualTheLiteralRulesNearSplittingPlanes)
{
    const BoxCase boxes[] = {
        {"NearTheOrigin", QELMathPointf(0.0f, 0.0f, 0.0f), 320.0f},
        {"OffRoundNumbers", QELMathPointf(-13.37f, 4.21f, 100.03f), 201.27f},
        {"LargeOffset", QELMathPointf(1.0e6f, -2.5e6f, 7.3e5f), 5000.0f},
        // Coordinates whose ulp is a sizeable part of a cell: the shortcut mostly declines.
        {"HugeOffsetSmallBox", QELMathPointf(3.0e7f, -3.0e7f, 3.0e7f), 1000.0f},
    };
    const SizeLimit limit(10.0f);
    std::mt19937 rng(15u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const BoxCase& box : boxes)
    {
        SCOPED_TRACE(box.name);
        const QELMathPointf max(box.min.x + box.side, box.min.y + box.side, box.min.z + box.side);
        auto tree = MakeTree(box.min, max);
        const int levels = static_cast<int>(tree->GetNbLevels());
        ASSERT_GT(levels, 2);
        const float rootHalf = box.side * 0.5f;
        const QELMathPointf rootCenter(box.min.x + rootHalf, box.min.y + rootHalf,
                                       box.min.z + rootHalf);
        const float leaf = std::ldexp(box.side, -levels);
        LiteralTree model(levels);
        for (int n = 0; n < 600; ++n)
        {
            // A node of a random depth, its centre and faces as the descent rounds them.
            const int depth = 1 + static_cast<int>(unit(rng) * static_cast<float>(levels - 1));
            const std::uint32_t cells = 1u << depth;
            const Cell cell = {static_cast<std::uint32_t>(unit(rng) * cells) % cells,
                               static_cast<std::uint32_t>(unit(rng) * cells) % cells,
                               static_cast<std::uint32_t>(unit(rng) * cells) % cells};
            QELMathPointf centre;
            float half = 0.0f;
            CellCube(rootCenter, rootHalf, depth, cell, centre, half);
            QELMathPointf at = centre;
            switch (n % 4)
            {
            case 0: // the lowest corner a few ulps either side of the centre's planes
                for (int a = 0; a < 3; ++a)
                {
                    const int steps = static_cast<int>(unit(rng) * 7.0f) - 3;
                    for (int s = 0; s < std::abs(steps); ++s)
                    {
                        at[a] = std::nextafter(at[a], steps > 0 ? HUGE_VALF : -HUGE_VALF);
                    }
                }
                break;
            case 1: // on one face of the cube, elsewhere off it
                at[n % 3] = centre[n % 3] - half;
                break;
            case 2: // the upper bound an ulp below a splitting plane
                for (int a = 0; a < 3; ++a)
                {
                    at[a] = std::nextafter(centre[a], -HUGE_VALF) - 0.25f * leaf;
                }
                break;
            default: // well inside the cube
                for (int a = 0; a < 3; ++a)
                {
                    at[a] = centre[a] - half + half * unit(rng);
                }
                break;
            }
            const float size = (n % 5 == 0 ? 2.0f : 0.25f) * leaf * unit(rng);
            Triangle t = TriangleAt(at, size, rng);
            if (n % 4 == 2)
            {
                // Ends exactly an ulp below the plane on every axis.
                for (int k = 0; k < 3; ++k)
                {
                    for (int a = 0; a < 3; ++a)
                    {
                        t.v[3 * k + a] =
                            std::min(t.v[3 * k + a], std::nextafter(centre[a], -HUGE_VALF));
                    }
                }
            }
            // Keep clear of the box faces, where the face clamp would move vertices.
            bool inside = true;
            for (int i = 0; i < 9; ++i)
            {
                inside = inside && t.v[i] > box.min[i % 3] + leaf && t.v[i] < max[i % 3] - leaf;
            }
            if (!inside)
            {
                continue;
            }
            Insert(*tree, t);
            model.Add(t, rootCenter, rootHalf);
        }
        ASSERT_FALSE(tree->IsOutOfMemory());
        ExpectSameTables(*tree, model, levels);
    }
}

// Triangles in mesh order: each a small step from the one before, so that runs of them lie
// in one finest cell and the shortcut reads the previous one's path back. Sizes grow, so that
// some end inside one leaf and some straddle planes; some come twice with another normal (an
// equal area: the first must stay), some far away.
TEST(VoxelTreeShortcut, TablesEqualTheLiteralRulesAlongRunsOfNeighbours)
{
    const QELMathPointf min(-13.37f, 4.21f, 100.03f);
    const float side = 201.27f;
    const QELMathPointf max(min.x + side, min.y + side, min.z + side);
    const SizeLimit limit(1.0f);
    auto tree = MakeTree(min, max);
    const int levels = static_cast<int>(tree->GetNbLevels());
    ASSERT_GT(levels, 6);
    const float rootHalf = side * 0.5f;
    const QELMathPointf rootCenter(min.x + rootHalf, min.y + rootHalf, min.z + rootHalf);
    const float leaf = std::ldexp(side, -levels);
    LiteralTree model(levels);
    std::mt19937 rng(27u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    QELMathPointf at(min.x + 0.5f * side, min.y + 0.3f * side, min.z + 0.6f * side);
    for (int n = 0; n < 3000; ++n)
    {
        for (int a = 0; a < 3; ++a)
        {
            at[a] += (unit(rng) - 0.5f) * (n % 97 == 0 ? 0.3f * side : 0.6f * leaf);
            at[a] = std::min(std::max(at[a], min[a] + 2.0f * leaf), max[a] - 4.0f * leaf);
        }
        // Growing, with noise: the next triangle on a shared path is as often lighter than
        // the nodes on it as heavier.
        const float size = 0.02f + 1.5f * static_cast<float>(n) / 3000.0f;
        Triangle t = TriangleAt(at, size * leaf * (0.7f + 0.6f * unit(rng)), rng);
        Insert(*tree, t);
        model.Add(t, rootCenter, rootHalf);
        if (n % 11 == 0)
        {
            t.n[0] = -t.n[0] + 1.0f;
            Insert(*tree, t);
            model.Add(t, rootCenter, rootHalf);
        }
    }
    ASSERT_FALSE(tree->IsOutOfMemory());
    ExpectSameTables(*tree, model, levels);
}

} // namespace
