#include "clash/ClashCells.h"

#include "base/ParallelFor.h"
#include "clash/ClashPairs.h"

#include <algorithm>
#include <new>
#include <utility>

namespace
{

void PutVarint(std::uint64_t value, std::vector<unsigned char>& out)
{
    while (value >= 0x80u)
    {
        out.push_back(static_cast<unsigned char>(value | 0x80u));
        value >>= 7;
    }
    out.push_back(static_cast<unsigned char>(value));
}

// The coordinate along one axis of the cell whose Morton code is `code`: every third bit.
std::uint64_t Axis(std::uint64_t code, unsigned int axis)
{
    std::uint64_t at = 0;
    for (unsigned int bit = 0; bit < kClashMaxLevels; ++bit)
    {
        at |= ((code >> (3u * bit + axis)) & 1u) << bit;
    }
    return at;
}

// Runs that meet join, so that the nodes are as large as the cells allow.
void AppendRun(std::vector<CellRun>& runs, std::uint64_t begin, std::uint64_t end)
{
    if (begin >= end)
    {
        return;
    }
    if (!runs.empty() && runs.back().end == begin)
    {
        runs.back().end = end;
        return;
    }
    runs.push_back(CellRun{begin, end});
}

ClashCells SharedOf(const PartSolid& a, const PartSolid& b, const CellBox& within)
{
    ClashCells cells;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    if (!CommonCodes(a.box, b.box, within, from, to))
    {
        return cells;
    }
    std::vector<CellRun> overlap;
    std::vector<CellRun> shared;
    const auto into = [](std::vector<CellRun>& runs)
    { return [&runs](std::uint64_t begin, std::uint64_t end) { AppendRun(runs, begin, end); }; };
    ForSharedRuns(a.interior, b.interior, from, to, into(overlap));
    ForSharedRuns(a.solid, b.solid, from, to, into(shared));
    cells.nodes =
        PutNodes(overlap, cells.overlap) + PutNodes(RunsWithout(shared, overlap), cells.contact);
    return cells;
}

// The fewest nodes a pair's cells can make: none has a side longer than the shortest of
// the box the parts' boxes and `within` have in common. A pair above what is left of the
// cap is skipped without being cut into nodes.
std::uint64_t FewestNodes(const ClashPair& pair, const CellBox& a, const CellBox& b,
                          const CellBox& within)
{
    std::uint32_t side = ~std::uint32_t{0};
    for (unsigned int axis = 0; axis < 3; ++axis)
    {
        const std::uint32_t low = std::max({a.low[axis], b.low[axis], within.low[axis]});
        const std::uint32_t high = std::min({a.high[axis], b.high[axis], within.high[axis]});
        side = std::min(side, high >= low ? high - low + 1 : 0u);
    }
    unsigned int k = 0;
    while (k < kClashMaxLevels && (std::uint64_t{2} << k) <= side)
    {
        ++k;
    }
    const std::uint64_t per = std::uint64_t{1} << (3u * k);
    return (pair.overlapCells + pair.contactCells + per - 1) / per;
}

} // namespace

std::vector<CellRun> RunsWithout(const std::vector<CellRun>& a, const std::vector<CellRun>& b)
{
    std::vector<CellRun> out;
    auto j = b.begin();
    for (const CellRun& run : a)
    {
        std::uint64_t at = run.begin;
        for (; j != b.end() && j->begin < run.end; ++j)
        {
            AppendRun(out, at, j->begin);
            at = j->end;
        }
        AppendRun(out, at, run.end);
    }
    return out;
}

std::size_t PutNodes(const std::vector<CellRun>& runs, std::vector<unsigned char>& out)
{
    std::size_t nodes = 0;
    for (const CellRun& run : runs)
    {
        for (std::uint64_t at = run.begin; at < run.end; ++nodes)
        {
            // The largest node that starts here and ends within the run.
            unsigned int k = 0;
            while (k < kClashMaxLevels && (at >> (3u * k + 3u) << (3u * k + 3u)) == at &&
                   at + (std::uint64_t{1} << (3u * k + 3u)) <= run.end)
            {
                ++k;
            }
            PutVarint(k, out);
            for (unsigned int axis = 0; axis < 3; ++axis)
            {
                PutVarint(Axis(at, axis) >> k, out);
            }
            at += std::uint64_t{1} << (3u * k);
        }
    }
    return nodes;
}

void KeepSharedCells(const std::vector<PartSolid>& solids, const CellBox& within,
                     unsigned int workers, std::size_t limit, ClashReport& report)
{
    // A batch at a time, so that only the kept pairs' nodes stay in memory; a pair that
    // does not fit what is left is skipped and the smaller ones after it still tried.
    const std::size_t batch = std::size_t{64} * std::max(1u, workers);
    std::vector<ClashCells> cells;
    std::size_t nodes = 0;
    report.cells.assign(report.pairs.size(), ClashCells());
    for (std::size_t from = 0; from < report.pairs.size() && nodes < limit; from += batch)
    {
        cells.assign(std::min(batch, report.pairs.size() - from), ClashCells());
        const std::size_t room = limit - nodes; // no pair of the batch has more left
        const bool kept = ParallelFor(cells.size(), workers,
                                      [&](std::size_t i)
                                      {
                                          const ClashPair& pair = report.pairs[from + i];
                                          const PartSolid& a = solids[pair.a];
                                          const PartSolid& b = solids[pair.b];
                                          if (FewestNodes(pair, a.box, b.box, within) <= room)
                                          {
                                              cells[i] = SharedOf(a, b, within);
                                          }
                                          return true;
                                      });
        if (!kept)
        {
            throw std::bad_alloc();
        }
        for (std::size_t i = 0; i < cells.size(); ++i)
        {
            if (cells[i].nodes > 0 && cells[i].nodes <= limit - nodes)
            {
                nodes += cells[i].nodes;
                report.cells[from + i] = std::move(cells[i]);
            }
        }
    }
}
