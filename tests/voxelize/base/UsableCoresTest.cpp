// The default worker count: cores of the CPU affinity, fewer under a cgroup quota.
#include "base/UsableCores.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace
{

TEST(UsableCores, QuotaLinesAsTheKernelWritesThem)
{
    // A quota over its period rounds up to whole cores: 150000 / 100000 = 1.5 gives 2. Zero means
    // no usable quota.
    const struct
    {
        const char* line;
        unsigned int cores;
    } cases[] = {
        {"max 100000", 0},   {"200000 100000", 2}, {"150000 100000", 2},
        {"50000 100000", 1}, {"100000 100000", 1}, {"", 0},
        {"garbage", 0},      {"0 100000", 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CoresOfQuota(c.line), c.cores) << c.line;
    }
}

TEST(UsableCores, FollowTheAffinity)
{
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    // An upper bound, because a quota may lower the count further.
    EXPECT_LE(UsableCores(), static_cast<unsigned int>(CPU_COUNT(&before)));
    int first = 0;
    while (!CPU_ISSET(first, &before))
    {
        ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned int cores = UsableCores();
    // The mask is restored before the count is checked, so a wrong count does not leave later
    // tests on one core.
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(cores, 1u);
}

} // namespace
