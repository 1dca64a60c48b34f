// The merge of two solids' runs against a plain set of their cells, on random lists: sparse
// against dense, runs that end where the other's begin, bounds that cut runs. And the
// sweep: parts whose boxes do not meet are never compared, whatever their runs hold.
#include "clash/ClashPairs.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace
{

std::vector<CellRun> RandomRuns(std::mt19937_64& random, std::uint64_t span, double fill,
                                std::uint64_t longest)
{
    std::vector<CellRun> runs;
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    std::uniform_int_distribution<std::uint64_t> length(1, longest);
    for (std::uint64_t code = 0; code < span;)
    {
        const std::uint64_t n = length(random);
        if (coin(random) < fill && (runs.empty() || runs.back().end < code))
        {
            runs.push_back(CellRun{code, code + n});
        }
        code += n;
    }
    return runs;
}

std::set<std::uint64_t> Cells(const std::vector<CellRun>& runs)
{
    std::set<std::uint64_t> cells;
    for (const CellRun& run : runs)
    {
        for (std::uint64_t c = run.begin; c < run.end; ++c)
        {
            cells.insert(c);
        }
    }
    return cells;
}

} // namespace

TEST(ClashPairs, SharedCellsCountsTheCommonCellsWithinTheBounds)
{
    std::mt19937_64 random(7);
    struct Case
    {
        double fillA, fillB;
        std::uint64_t longestA, longestB;
    };
    const Case cases[] = {
        {0.5, 0.5, 3, 3}, {0.05, 0.9, 1, 8}, {0.9, 0.02, 20, 1}, {1.0, 1.0, 4, 5}};
    for (const Case& c : cases)
    {
        for (int round = 0; round < 20; ++round)
        {
            const std::vector<CellRun> a = RandomRuns(random, 2000, c.fillA, c.longestA);
            const std::vector<CellRun> b = RandomRuns(random, 2000, c.fillB, c.longestB);
            const std::set<std::uint64_t> cellsA = Cells(a);
            const std::set<std::uint64_t> cellsB = Cells(b);
            const std::uint64_t from = random() % 1000;
            const std::uint64_t to = from + random() % 1200;
            std::uint64_t expected = 0;
            for (const std::uint64_t cell : cellsA)
            {
                expected += cell >= from && cell <= to && cellsB.count(cell) != 0 ? 1 : 0;
            }
            const std::uint64_t all = SharedCells(a, b, 0, ~std::uint64_t{0} - 1u);
            std::uint64_t everywhere = 0;
            for (const std::uint64_t cell : cellsA)
            {
                everywhere += cellsB.count(cell);
            }
            EXPECT_EQ(all, everywhere);
            EXPECT_EQ(SharedCells(a, b, from, to), expected);
        }
    }
}

TEST(ClashPairs, OnlyPartsWhoseBoxesMeetAreCompared)
{
    // Three parts whose runs all share cell 0: the first two boxes meet at one cell, the
    // third lies apart.
    std::vector<PartSolid> solids(3);
    const std::uint32_t boxes[3][2][3] = {
        {{0, 0, 0}, {4, 4, 4}}, {{4, 4, 4}, {9, 9, 9}}, {{20, 0, 0}, {30, 4, 4}}};
    for (int i = 0; i < 3; ++i)
    {
        for (int a = 0; a < 3; ++a)
        {
            solids[i].box.low[a] = boxes[i][0][a];
            solids[i].box.high[a] = boxes[i][1][a];
        }
        solids[i].solid = {CellRun{0, MortonCode(31, 31, 31) + 1}};
    }
    solids[0].interior = solids[0].solid;
    std::vector<ClashPair> pairs;
    std::uint64_t checked = 0;
    CellBox root;
    for (std::uint32_t& high : root.high)
    {
        high = 31;
    }
    FindClashes(solids, root, 2, pairs, checked);
    EXPECT_EQ(checked, 1u);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].a, 0u);
    EXPECT_EQ(pairs[0].b, 1u);
    EXPECT_EQ(pairs[0].overlapCells, 0u);
    EXPECT_EQ(pairs[0].contactCells, 1u) << "the one cell of the common box";
}
