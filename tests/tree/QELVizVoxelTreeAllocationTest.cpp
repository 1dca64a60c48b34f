// The voxel tree when memory runs out. This binary replaces the global allocation
// operators with malloc-backed ones whose nothrow forms fail on demand: at the n-th
// call, from the n-th call on, or once a byte budget is spent. Every other form just
// forwards, so the rest of the suite is unaffected while nothing is armed.
// A failure must leave a consistent tree that refuses to encode, or, when it hit only
// the encoding, a null result with the tree still able to encode in full afterwards.
#include "QELVizVoxelTreeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>

namespace
{
struct FailurePlan
{
    long countdown = -1;           // nothrow calls to let through before failing; -1: never
    bool keepFailing = false;      // once failed, fail every later nothrow call too
    std::size_t budget = SIZE_MAX; // nothrow bytes that may still be handed out
    bool fired = false;
};
FailurePlan g_plan;

void* NothrowAllocate(std::size_t size) noexcept
{
    bool fail = g_plan.fired && g_plan.keepFailing;
    if (g_plan.countdown == 0)
    {
        fail = true;
    }
    if (g_plan.countdown > 0)
    {
        --g_plan.countdown;
    }
    else if (g_plan.countdown == 0)
    {
        g_plan.countdown = -1;
    }
    if (size > g_plan.budget)
    {
        fail = true;
    }
    if (fail)
    {
        g_plan.fired = true;
        return nullptr;
    }
    if (g_plan.budget != SIZE_MAX)
    {
        g_plan.budget -= size;
    }
    return std::malloc(size == 0 ? 1 : size);
}

// The plain forms are never armed; without exceptions in this build, running out of
// memory there ends the test run.
void* PlainAllocate(std::size_t size)
{
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr)
    {
        std::abort();
    }
    return memory;
}

class ArmedPlan
{
public:
    explicit ArmedPlan(const FailurePlan& plan) { g_plan = plan; }
    ~ArmedPlan() { g_plan = FailurePlan(); }
    ArmedPlan(const ArmedPlan&) = delete;
    ArmedPlan& operator=(const ArmedPlan&) = delete;
};
} // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return NothrowAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return NothrowAllocate(size);
}
void* operator new(std::size_t size)
{
    return PlainAllocate(size);
}
void* operator new[](std::size_t size)
{
    return PlainAllocate(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

using namespace treetest;

namespace
{
std::vector<Triangle> FixtureTriangles()
{
    std::mt19937 rng(77u);
    std::uniform_real_distribution<float> coordinate(0.0f, 320.0f);
    std::uniform_real_distribution<float> offset(-30.0f, 30.0f);
    std::vector<Triangle> triangles(40);
    for (Triangle& t : triangles)
    {
        for (int a = 0; a < 3; ++a)
        {
            t.v[a] = coordinate(rng);
            t.v[3 + a] = t.v[a] + offset(rng);
            t.v[6 + a] = t.v[a] + offset(rng);
        }
        t.n[0] = offset(rng);
        t.n[1] = offset(rng);
        t.n[2] = offset(rng);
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
Outcome RunUnder(const FailurePlan& plan, const std::vector<Triangle>& triangles)
{
    const SizeLimit limit(10.0f);
    Outcome out;
    QELMathPointf min(0, 0, 0);
    QELMathPointf max(320, 320, 320);
    std::unique_ptr<QELVizVoxelTree> tree;
    RepPtr rep;
    {
        const ArmedPlan armed(plan);
        tree = std::make_unique<QELVizVoxelTree>(min, max, 1);
        for (const Triangle& t : triangles)
        {
            Insert(*tree, t);
        }
        rep.reset(tree->BuildRep());
        out.fired = g_plan.fired;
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
    const Outcome reference = RunUnder(FailurePlan(), triangles);
    ASSERT_TRUE(reference.encoded);
    ASSERT_EQ(reference.decoded.bytes.size(), 5u);

    for (const bool keepFailing : {false, true})
    {
        bool sawTreeFailure = false;
        bool sawEncodingFailure = false;
        for (long n = 0;; ++n)
        {
            SCOPED_TRACE(::testing::Message()
                         << "failing nothrow allocation " << n << (keepFailing ? " onward" : ""));
            FailurePlan plan;
            plan.countdown = n;
            plan.keepFailing = keepFailing;
            const Outcome outcome = RunUnder(plan, triangles);
            if (!outcome.fired)
            {
                break; // n passed the number of allocations a full run makes
            }
            sawTreeFailure = sawTreeFailure || outcome.outOfMemory;
            sawEncodingFailure = sawEncodingFailure || (!outcome.outOfMemory && outcome.encoded);
            if (outcome.encoded)
            {
                EXPECT_EQ(outcome.decoded.bytes, reference.decoded.bytes);
                EXPECT_EQ(outcome.decoded.normals, reference.decoded.normals);
            }
            ASSERT_LT(n, 100000) << "the countdown never ran out";
        }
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
        FailurePlan plan;
        plan.budget = std::size_t(64) << 20;
        const ArmedPlan armed(plan);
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
