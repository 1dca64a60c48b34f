// ParallelFor on the shared pool: every item once, never more bodies at a time than the
// workers asked for, and steps inside steps or from other threads running on threads of
// their own instead of waiting for the pool.
#include "base/ParallelFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

// Runs `count` items on `workers`; each item's runs are counted in `runs`.
bool CountRuns(std::size_t count, unsigned int workers, std::vector<std::atomic<int>>& runs)
{
    return ParallelFor(count, workers,
                       [&runs](std::size_t i)
                       {
                           ++runs[i];
                           return true;
                       });
}

// Meant to be read after the step has returned. An empty vector passes, which is what a step of
// zero items needs.
bool EachRanOnce(const std::vector<std::atomic<int>>& runs)
{
    for (const std::atomic<int>& r : runs)
    {
        if (r != 1)
        {
            return false;
        }
    }
    return true;
}

TEST(ParallelFor, StepsOneAfterAnotherRunEachItemOnceWithAtMostTheirWorkers)
{
    // The rows mix more workers than items (3 on 15), no items at all and a single worker, and the
    // worker count rises and falls from one step to the next.
    const struct
    {
        std::size_t count;
        unsigned int workers;
    } steps[] = {{1000, 4}, {3, 15}, {0, 8}, {5000, 15}, {200, 2}, {7, 1}, {1000, 15}};
    for (const auto& step : steps)
    {
        SCOPED_TRACE(testing::Message() << step.count << " items on " << step.workers);
        std::vector<std::atomic<int>> runs(step.count);
        std::atomic<unsigned int> inside{0};
        std::atomic<unsigned int> most{0};
        EXPECT_TRUE(ParallelFor(step.count, step.workers,
                                [&](std::size_t i)
                                {
                                    // The pre-increment yields the number of bodies inside, this
                                    // one included, as one atomic step.
                                    const unsigned int now = ++inside;
                                    unsigned int seen = most;
                                    // Raises the maximum without losing a higher one. A failed
                                    // exchange reloads `seen`: with now = 3 and seen = 2, if
                                    // another body has stored 4, `seen` becomes 4 and the loop
                                    // ends.
                                    while (now > seen && !most.compare_exchange_weak(seen, now))
                                    {
                                    }
                                    ++runs[i];
                                    // Leaving is counted after the item's work, so bodies that
                                    // overlap anywhere in that work are seen together.
                                    --inside;
                                    return true;
                                }));
        EXPECT_TRUE(EachRanOnce(runs)) << "an item was skipped or run twice";
        EXPECT_LE(most.load(), step.workers) << "more bodies at once than workers";
    }
}

TEST(ParallelFor, AFailedItemFailsItsStepAndLeavesThePoolForTheNext)
{
    // Item 37 lies within 0 to 99, so exactly one index can fail the step. How many of the others
    // ran is left open.
    EXPECT_FALSE(ParallelFor(100, 8, [](std::size_t i) { return i != 37; }));
    std::vector<std::atomic<int>> runs(500);
    EXPECT_TRUE(CountRuns(runs.size(), 8, runs));
    EXPECT_TRUE(EachRanOnce(runs));
}

TEST(ParallelFor, StepsInsideStepsAndFromOtherThreadsFinish)
{
    constexpr std::size_t kOuter = 16;
    constexpr std::size_t kInner = 300;
    std::vector<std::atomic<int>> runs(kOuter * kInner);
    EXPECT_TRUE(ParallelFor(kOuter, 8,
                            [&runs](std::size_t o)
                            {
                                return ParallelFor(kInner, 3,
                                                   [&runs, o](std::size_t i)
                                                   {
                                                       // Each pair of outer and inner index has its own
                                                       // slot, for example o = 2, i = 5 gives 605, so a
                                                       // skipped or repeated inner item shows.
                                                       ++runs[o * kInner + i];
                                                       return true;
                                                   });
                            }));
    EXPECT_TRUE(EachRanOnce(runs)) << "inside a step";

    std::vector<std::atomic<int>> first(4000);
    std::vector<std::atomic<int>> second(4000);
    // A plain bool is enough: the other thread writes it and this one reads it after join().
    bool firstDone = false;
    std::thread other([&] { firstDone = CountRuns(first.size(), 6, first); });
    const bool secondDone = CountRuns(second.size(), 6, second);
    other.join();
    EXPECT_TRUE(firstDone && secondDone);
    EXPECT_TRUE(EachRanOnce(first) && EachRanOnce(second)) << "two threads' steps at once";
}

} // namespace
