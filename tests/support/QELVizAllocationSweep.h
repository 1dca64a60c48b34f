// The allocation-failure sweep both octrees are held to: a fixed set of triangles, and a
// loop that runs a whole build and encoding under every plan "fail the n-th nothrow
// allocation" (alone, or with every later one failing too) until a run makes fewer
// allocations than n. The caller's run checks what must hold whatever failed.
#pragma once

#include "QELVizFailingAllocation.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace allocationsweep
{

// Forty triangles of up to 60 mm scattered over a 320 mm cube, raw normals.
inline std::vector<std::array<float, 12>> FixtureTriangles()
{
    std::mt19937 rng(77u);
    std::uniform_real_distribution<float> coordinate(0.0f, 320.0f);
    std::uniform_real_distribution<float> offset(-30.0f, 30.0f);
    std::vector<std::array<float, 12>> triangles(40);
    for (std::array<float, 12>& t : triangles)
    {
        for (int a = 0; a < 3; ++a)
        {
            t[a] = coordinate(rng);
            t[3 + a] = t[a] + offset(rng);
            t[6 + a] = t[a] + offset(rng);
        }
        t[9] = offset(rng);
        t[10] = offset(rng);
        t[11] = offset(rng);
    }
    return triangles;
}

// Calls run(plan) for every n of the sweep, failing the n-th nothrow allocation alone or
// (keepFailing) with every later one; run returns whether the plan fired.
template <typename Run> void Sweep(bool keepFailing, Run run)
{
    for (long n = 0;; ++n)
    {
        SCOPED_TRACE(::testing::Message()
                     << "failing nothrow allocation " << n << (keepFailing ? " onward" : ""));
        AllocationFailurePlan plan;
        plan.letThrough = n;
        plan.keepFailing = keepFailing;
        if (!run(plan))
        {
            break; // n passed the number of allocations a full run makes
        }
        ASSERT_LT(n, 100000) << "the countdown never ran out";
    }
}

} // namespace allocationsweep
