// Node numbering, weights and normals of the voxel tree against the literal model of the
// insertion rules (QELVizLiteralTree.h). Triangles range from much smaller than a leaf to the whole
// box, so that many nodes of one depth are reached at once and their children are created in runs;
// every index, child entry, normal and weight must match bit for bit.
// The box is 0..320 with limit 10 (5 levels, round faces), so no vertex is clamped.
#include "QELVizLiteralTree.h"
#include "QELVizVoxelTreeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace treetest;

namespace
{
TEST(VoxelTreeNumbering, IndicesWeightsAndNormalsFollowTheLiteralDepthFirstRules)
{
    const SizeLimit limit(10.0f);
    const QELMathPointf min(0, 0, 0);
    const QELMathPointf max(320, 320, 320);
    const QELMathPointf rootCenter(160, 160, 160);
    constexpr int kLevels = 5;

    struct Mix
    {
        const char* name;
        float largest; // triangles are up to this wide
        int count;
    };
    const Mix mixes[] = {
        {"smaller than a leaf", 8.0f, 400},
        {"a few leaves", 40.0f, 150},
        {"up to the whole box", 330.0f, 25},
    };
    std::mt19937 rng(9001u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const Mix& mix : mixes)
    {
        SCOPED_TRACE(mix.name);
        auto tree = MakeTree(min, max);
        ASSERT_EQ(tree->GetNbLevels(), static_cast<unsigned int>(kLevels));
        LiteralTree model(kLevels);
        for (int n = 0; n < mix.count; ++n)
        {
            Triangle t = {};
            for (int a = 0; a < 3; ++a)
            {
                const float centre = 320.0f * unit(rng);
                for (int k = 0; k < 3; ++k)
                {
                    t.v[3 * k + a] = centre + mix.largest * (unit(rng) - 0.5f);
                }
            }
            // A few flat in a leaf face plane, where neighbouring cubes both take them.
            if (n % 7 == 0)
            {
                const int axis = n % 3;
                const float plane = 10.0f * std::floor(t.v[axis] / 10.0f);
                for (int k = 0; k < 3; ++k)
                {
                    t.v[3 * k + axis] = plane;
                }
            }
            for (float& c : t.n)
            {
                c = unit(rng) - 0.5f;
            }
            Insert(*tree, t);
            model.Add(t, rootCenter, 160.0f);
        }
        ASSERT_FALSE(tree->IsOutOfMemory());
        ExpectSameTables(*tree, model, kLevels);
    }
}
} // namespace
