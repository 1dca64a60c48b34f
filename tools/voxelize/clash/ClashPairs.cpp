/*
 * Finds the pairs of solids that share cells and counts those cells. FindClashes sweeps the boxes
 * for candidate pairs, counts each pair's shared runs on several threads, drops the pairs that
 * share nothing and sorts the rest. The counts rely on run lists in ascending code order.
 */
#include "clash/ClashPairs.h"

#include "base/ParallelFor.h"

#include <algorithm>
#include <new>

namespace
{

// Pairs (i, j), i < j, of non-empty solids whose boxes meet each other and `within`.
std::vector<ClashPair> CandidatePairs(const std::vector<PartSolid>& solids, const CellBox& within)
{
    std::vector<std::uint32_t> order;
    for (std::uint32_t i = 0; i < solids.size(); ++i)
    {
        if (!solids[i].solid.empty() && BoxesMeet(solids[i].box, within))
        {
            order.push_back(i);
        }
    }
    std::sort(order.begin(), order.end(),
              [&solids](std::uint32_t a, std::uint32_t b)
              {
                  return solids[a].box.low[0] < solids[b].box.low[0] ||
                         (solids[a].box.low[0] == solids[b].box.low[0] && a < b);
              });
    std::vector<ClashPair> pairs;
    for (std::size_t i = 0; i < order.size(); ++i)
    {
        const PartSolid& a = solids[order[i]];
        // Low x ascends along `order`, so the first box that starts beyond a's high x ends the
        // search: no later one can meet a.
        for (std::size_t j = i + 1;
             j < order.size() && solids[order[j]].box.low[0] <= a.box.high[0]; ++j)
        {
            if (BoxesMeet(a.box, solids[order[j]].box))
            {
                ClashPair pair;
                // Positions in `order` follow x, not part numbers, so the smaller index is put
                // first to keep a < b.
                pair.a = std::min(order[i], order[j]);
                pair.b = std::max(order[i], order[j]);
                pairs.push_back(pair);
            }
        }
    }
    return pairs;
}

void CountShared(const PartSolid& a, const PartSolid& b, const CellBox& within, ClashPair& pair)
{
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    if (CommonCodes(a.box, b.box, within, from, to))
    {
        pair.overlapCells = SharedCells(a.interior, b.interior, from, to);
        // Interior cells are in `solid` too, so the difference cannot fall below zero: 10 shared
        // solid cells, 4 of them interior in both, leave 6 of contact.
        pair.contactCells = SharedCells(a.solid, b.solid, from, to) - pair.overlapCells;
    }
}

// Part indices break the last tie, so two different pairs never compare equal and the sorted order
// does not depend on the order they came in.
bool Larger(const ClashPair& x, const ClashPair& y)
{
    if (x.overlapCells != y.overlapCells)
    {
        return x.overlapCells > y.overlapCells;
    }
    if (x.contactCells != y.contactCells)
    {
        return x.contactCells > y.contactCells;
    }
    return x.a != y.a ? x.a < y.a : x.b < y.b;
}

} // namespace

std::uint64_t SharedCells(const std::vector<CellRun>& a, const std::vector<CellRun>& b,
                          std::uint64_t from, std::uint64_t to)
{
    std::uint64_t shared = 0;
    ForSharedRuns(a, b, from, to,
                  [&shared](std::uint64_t begin, std::uint64_t end) { shared += end - begin; });
    return shared;
}

bool CommonCodes(const CellBox& a, const CellBox& b, const CellBox& within, std::uint64_t& from,
                 std::uint64_t& to)
{
    std::uint32_t low[3];
    std::uint32_t high[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        low[axis] = std::max({a.low[axis], b.low[axis], within.low[axis]});
        high[axis] = std::min({a.high[axis], b.high[axis], within.high[axis]});
        if (low[axis] > high[axis])
        {
            return false;
        }
    }
    // The range may also take in cells outside the common box: corners (1,0,0) and (2,0,0) give
    // codes 1 to 8, and (0,1,0) has code 2. The counts stay exact because a cell of both solids
    // lies in both boxes, and the cells of `within` must be one run of codes.
    from = MortonCode(low[0], low[1], low[2]);
    to = MortonCode(high[0], high[1], high[2]);
    return true;
}

bool BoxesMeet(const CellBox& a, const CellBox& b)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        if (a.high[axis] < b.low[axis] || b.high[axis] < a.low[axis])
        {
            return false;
        }
    }
    return true;
}

void SortLargestFirst(std::vector<ClashPair>& pairs)
{
    std::sort(pairs.begin(), pairs.end(), Larger);
}

void FindClashes(const std::vector<PartSolid>& solids, const CellBox& within, unsigned int workers,
                 std::vector<ClashPair>& pairs, std::uint64_t& checked)
{
    std::vector<ClashPair> candidates = CandidatePairs(solids, within);
    checked = candidates.size();
    // Each call writes only its own candidate and the vector keeps its size meanwhile, so the
    // threads need no lock.
    const bool counted = ParallelFor(candidates.size(), workers,
                                     [&](std::size_t p)
                                     {
                                         ClashPair& pair = candidates[p];
                                         CountShared(solids[pair.a], solids[pair.b], within, pair);
                                         return true;
                                     });
    if (!counted)
    {
        throw std::bad_alloc();
    }
    pairs.clear();
    for (const ClashPair& pair : candidates)
    {
        if (pair.overlapCells + pair.contactCells > 0)
        {
            pairs.push_back(pair);
        }
    }
    SortLargestFirst(pairs);
}
