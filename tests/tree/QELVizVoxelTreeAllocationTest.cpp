// The voxel tree when memory runs out, under the shared failing allocator: the n-th
// nothrow allocation fails, or every one from the n-th on, or any that would overspend a
// byte budget. A failure must leave a consistent tree that refuses to encode, or, when it hit
// only the encoding, a null result with the tree still able to encode in full afterwards.
#include "QELVizAllocationSweep.h"
#include "QELVizFailingAllocation.h"
#include "QELVizVoxelTreeTestSupport.h"

#include <gtest/gtest.h>

using namespace treetest;

namespace
{
std::vector<Triangle> FixtureTriangles()
{
    std::vector<Triangle> triangles;
    for (const auto& t : allocationsweep::FixtureTriangles())
    {
        triangles.push_back(
            {{t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]}, {t[9], t[10], t[11]}});
    }
    return triangles;
}

struct Outcome
{
    bool fired = false;
    bool outOfMemory = false;
    bool encoded = false;
    Decoded decoded;
};

// Builds, fills and encodes a tree under `plan`; checks what must hold whatever failed.
Outcome RunUnder(const AllocationFailurePlan& plan, const std::vector<Triangle>& triangles)
{
    const SizeLimit limit(10.0f);
    Outcome out;
    QELMathPointf min(0, 0, 0);
    QELMathPointf max(320, 320, 320);
    std::unique_ptr<QELVizVoxelTree> tree;
    RepPtr rep;
    {
        const ScopedAllocationFailure armed(plan);
        tree = std::make_unique<QELVizVoxelTree>(min, max, 1);
        for (const Triangle& t : triangles)
        {
            Insert(*tree, t);
        }
        rep.reset(tree->BuildRep());
        out.fired = armed.Fired();
    }
    out.outOfMemory = tree->IsOutOfMemory();
    ExpectConsistentNumbering(*tree);
    if (out.outOfMemory)
    {
        EXPECT_EQ(rep, nullptr) << "an out-of-memory tree encoded a partial shape";
        Insert(*tree, triangles.front());
        RepPtr again(tree->BuildRep());
        EXPECT_EQ(again, nullptr) << "the failure must be remembered";
        return out;
    }
    if (rep == nullptr)
    {
        // Only the encoding failed: the tree itself is whole and encodes once memory is back.
        EXPECT_TRUE(out.fired) << "BuildRep gave null with no allocation failure";
        rep.reset(tree->BuildRep());
    }
    if (rep != nullptr)
    {
        out.encoded = true;
        out.decoded = Decode(*rep);
    }
    return out;
}

TEST(VoxelTreeAllocation, EveryFailingAllocationLeavesAConsistentTree)
{
    const std::vector<Triangle> triangles = FixtureTriangles();
    const Outcome reference = RunUnder(AllocationFailurePlan(), triangles);
    ASSERT_TRUE(reference.encoded);
    ASSERT_EQ(reference.decoded.bytes.size(), 5u);

    for (const bool keepFailing : {false, true})
    {
        bool sawTreeFailure = false;
        bool sawEncodingFailure = false;
        allocationsweep::Sweep(keepFailing,
                               [&](const AllocationFailurePlan& plan)
                               {
                                   const Outcome outcome = RunUnder(plan, triangles);
                                   sawTreeFailure = sawTreeFailure || outcome.outOfMemory;
                                   sawEncodingFailure = sawEncodingFailure ||
                                                        (!outcome.outOfMemory && outcome.encoded);
                                   if (outcome.encoded)
                                   {
                                       EXPECT_EQ(outcome.decoded.bytes, reference.decoded.bytes);
                                       EXPECT_EQ(outcome.decoded.normals,
                                                 reference.decoded.normals);
                                   }
                                   return outcome.fired;
                               });
        EXPECT_TRUE(sawTreeFailure) << "no failure reached the tables";
        EXPECT_TRUE(sawEncodingFailure) << "no failure reached the encoding";
    }
}

TEST(VoxelTreeAllocation, HugeBoxesRunOutOfMemoryInsteadOfCrashing)
{
    // One triangle that would need more cells than memory holds: far more than 2^31 leaves.
    struct HugeCase
    {
        const char* name;
        float extent;
        unsigned int levels;
        Triangle triangle;
    };
    const HugeCase cases[] = {
        {"extent 1e6", 1e6f, 17, {{0, 0, 0, 1e6f, 0, 0, 0, 1e6f, 1e6f}, {0, 0, 1}}},
        // Coordinates this large overflow the cube tests' products, so the triangle is
        // kept small against the box; 1e30 / 2^97 is about 6.3.
        {"extent 1e30", 1e30f, 97, {{0, 0, 0, 1e20f, 0, 0, 0, 1e20f, 0}, {0, 0, 1}}},
    };
    const SizeLimit limit(10.0f);
    for (const HugeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        QELMathPointf min(0, 0, 0);
        QELMathPointf max(c.extent, c.extent, c.extent);
        AllocationFailurePlan plan;
        plan.budget = std::size_t(64) << 20;
        const ScopedAllocationFailure armed(plan);
        QELVizVoxelTree tree(min, max, 1);
        ASSERT_EQ(tree.GetNbLevels(), c.levels);
        ASSERT_FALSE(tree.IsOutOfMemory());
        Insert(tree, c.triangle);
        EXPECT_TRUE(tree.IsOutOfMemory());
        EXPECT_LE(tree.GetTableBytes(), plan.budget);
        ExpectConsistentNumbering(tree);
        RepPtr rep(tree.BuildRep());
        EXPECT_EQ(rep, nullptr);
    }
}

} // namespace
