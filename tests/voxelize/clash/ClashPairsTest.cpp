// The merge of two solids' runs against a plain set of their cells, on random lists: sparse
// against dense, runs that end where the other's begin, bounds that cut runs. And the
// sweep: parts whose boxes do not meet are never compared, whatever their runs hold. The
// shared cells kept for the viewer page: runs cut into octree nodes that hold exactly
// their cells, contact as the shared cells without the overlap, and no more pairs' cells
// kept than the cap on nodes.
#include "clash/ClashPairs.h"
#include "clash/ClashCells.h"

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

// The cells of nodes written by PutNodes, and the largest node's k.
std::set<std::uint64_t> NodeCells(const std::vector<unsigned char>& bytes, unsigned int& largest)
{
    std::vector<std::uint64_t> values;
    std::uint64_t v = 0;
    unsigned int shift = 0;
    for (const unsigned char byte : bytes)
    {
        v |= static_cast<std::uint64_t>(byte & 0x7Fu) << shift;
        shift += 7;
        if (byte < 0x80u)
        {
            values.push_back(v);
            v = 0;
            shift = 0;
        }
    }
    EXPECT_EQ(values.size() % 4, 0u);
    std::set<std::uint64_t> cells;
    largest = 0;
    for (std::size_t i = 0; i + 3 < values.size(); i += 4)
    {
        const auto k = static_cast<unsigned int>(values[i]);
        largest = std::max(largest, k);
        const std::uint32_t side = 1u << k;
        const auto at = [&](std::size_t axis)
        { return static_cast<std::uint32_t>(values[i + axis]) << k; };
        for (std::uint32_t z = 0; z < side; ++z)
        {
            for (std::uint32_t y = 0; y < side; ++y)
            {
                for (std::uint32_t x = 0; x < side; ++x)
                {
                    EXPECT_TRUE(cells.insert(MortonCode(at(1) + x, at(2) + y, at(3) + z)).second)
                        << "two nodes hold a cell";
                }
            }
        }
    }
    return cells;
}

} // namespace

TEST(ClashCells, NodesHoldExactlyTheRunsCellsAndContactIsTheSharedWithoutTheOverlap)
{
    std::mt19937_64 random(11);
    for (const std::uint64_t longest : {1u, 9u, 70u, 600u})
    {
        const std::vector<CellRun> runs = RandomRuns(random, 5000, 0.5, longest);
        std::vector<unsigned char> bytes;
        unsigned int largest = 0;
        const std::size_t nodes = PutNodes(runs, bytes);
        EXPECT_EQ(NodeCells(bytes, largest), Cells(runs)) << "runs up to " << longest;
        EXPECT_LE(nodes, Cells(runs).size());
        const std::vector<CellRun> some = RandomRuns(random, 5000, 0.5, longest);
        std::vector<CellRun> within;
        ForSharedRuns(runs, some, 0, 6000,
                      [&within](std::uint64_t b, std::uint64_t e) {
                          within.push_back({b, e});
                      });
        std::set<std::uint64_t> expected = Cells(runs);
        for (const std::uint64_t cell : Cells(within))
        {
            expected.erase(cell);
        }
        EXPECT_EQ(Cells(RunsWithout(runs, within)), expected) << "runs up to " << longest;
    }
    // An aligned block of 8^3 cells and a far corner cell: two nodes.
    const std::uint64_t corner = MortonCode(100, 3, 77);
    std::vector<unsigned char> bytes;
    unsigned int largest = 0;
    EXPECT_EQ(PutNodes({CellRun{512, 1024}, CellRun{corner, corner + 1}}, bytes), 2u);
    EXPECT_EQ(NodeCells(bytes, largest).size(), 513u);
    EXPECT_EQ(largest, 3u);
}

namespace
{

// A solid of every cell from (lowX, 0, 0) to (highX, highYZ, highYZ).
PartSolid BlockSolid(std::uint32_t lowX, std::uint32_t highX, std::uint32_t highYZ)
{
    PartSolid solid;
    solid.box.low[0] = lowX;
    solid.box.high[0] = highX;
    solid.box.high[1] = solid.box.high[2] = highYZ;
    for (std::uint32_t x = lowX; x <= highX; ++x)
    {
        for (std::uint32_t y = 0; y <= highYZ; ++y)
        {
            for (std::uint32_t z = 0; z <= highYZ; ++z)
            {
                const std::uint64_t code = MortonCode(x, y, z);
                solid.solid.push_back({code, code + 1});
            }
        }
    }
    std::sort(solid.solid.begin(), solid.solid.end(),
              [](const CellRun& a, const CellRun& b) { return a.begin < b.begin; });
    return solid;
}

} // namespace

TEST(ClashCells, KeepsInTheReportsOrderEachPairThatFitsWhatIsLeftOfTheCap)
{
    // Two blocks sharing a slab of 4 x 8 x 8 cells at a multiple of 4 along x (4 nodes of
    // 4^3 cells), and a small block inside the second sharing one such node with it.
    const std::vector<PartSolid> solids = {BlockSolid(0, 7, 7), BlockSolid(4, 11, 7),
                                           BlockSolid(8, 11, 3)};
    CellBox root;
    root.high[0] = root.high[1] = root.high[2] = 31;
    ClashReport report;
    FindClashes(solids, root, 2, report.pairs, report.pairsChecked);
    ASSERT_EQ(report.pairs.size(), 2u);
    ASSERT_EQ(report.pairs[0].contactCells, 256u) << "the slab first";
    struct Case
    {
        std::size_t limit;
        bool slab, small; // kept
    };
    for (const Case c :
         {Case{5, true, true}, Case{4, true, false}, Case{3, false, true}, Case{1, false, true}})
    {
        KeepSharedCells(solids, root, 2, c.limit, report);
        ASSERT_EQ(report.cells.size(), 2u) << "one entry per pair";
        for (std::size_t p = 0; p < 2; ++p)
        {
            const ClashCells& cells = report.cells[p];
            EXPECT_EQ(cells.nodes > 0, p == 0 ? c.slab : c.small) << c.limit << " pair " << p;
            unsigned int largest = 0;
            EXPECT_EQ(NodeCells(cells.contact, largest).size(),
                      cells.nodes > 0 ? report.pairs[p].contactCells : 0u);
            EXPECT_TRUE(cells.overlap.empty());
        }
        EXPECT_EQ(report.cells[0].nodes + report.cells[1].nodes,
                  (c.slab ? 4u : 0u) + (c.small ? 1u : 0u));
    }
}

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
