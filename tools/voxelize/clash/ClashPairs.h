// The pairs of part solids that share finest cells. Only pairs whose cell boxes meet are
// compared (a sweep along x over the boxes sorted by their low x), so an assembly of
// thousands of parts costs its neighbours, not every pair; each pair is one merge of two
// runs lists, from the Morton code of the boxes' common low corner to that of its high one.
#pragma once

#include "clash/ClashReport.h"
#include "clash/PartSolid.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// Calls `shared(begin, end)` for each run of codes among [from, to] that runs `a` and `b`
// share, in order; to below 2^64 - 1.
template <typename Shared>
void ForSharedRuns(const std::vector<CellRun>& a, const std::vector<CellRun>& b, std::uint64_t from,
                   std::uint64_t to, Shared&& shared)
{
    const auto endsBefore = [](const CellRun& run, std::uint64_t code) { return run.end <= code; };
    auto i = std::lower_bound(a.begin(), a.end(), from, endsBefore);
    auto j = std::lower_bound(b.begin(), b.end(), from, endsBefore);
    while (i != a.end() && j != b.end() && i->begin <= to && j->begin <= to)
    {
        // A list that lies wholly before the other's run skips to it by halving: parts meet
        // in a small corner of their runs.
        if (i->end <= j->begin)
        {
            i = std::lower_bound(i + 1, a.end(), j->begin, endsBefore);
            continue;
        }
        if (j->end <= i->begin)
        {
            j = std::lower_bound(j + 1, b.end(), i->begin, endsBefore);
            continue;
        }
        const std::uint64_t begin = std::max({i->begin, j->begin, from});
        const std::uint64_t end = std::min({i->end, j->end, to + 1u});
        if (end > begin)
        {
            shared(begin, end);
        }
        if (i->end < j->end)
        {
            ++i;
        }
        else
        {
            ++j;
        }
    }
}

// Cells that runs `a` and `b` share among codes [from, to], to below 2^64 - 1.
std::uint64_t SharedCells(const std::vector<CellRun>& a, const std::vector<CellRun>& b,
                          std::uint64_t from, std::uint64_t to);

// The Morton codes of the cells two boxes and `within` have in common, [from, to]: Morton
// order keeps every cell of the common box between its corners' codes. False where they
// share none.
bool CommonCodes(const CellBox& a, const CellBox& b, const CellBox& within, std::uint64_t& from,
                 std::uint64_t& to);

// Whether two boxes share a cell.
bool BoxesMeet(const CellBox& a, const CellBox& b);

// The pairs of `solids` whose boxes meet each other and `within` (the root cube, or one
// partition's cube, whose cells are one run of codes), compared on up to `workers`
// threads over the cells in `within`; those that share cells into `pairs`, largest first.
// Throws std::bad_alloc when memory runs out.
void FindClashes(const std::vector<PartSolid>& solids, const CellBox& within, unsigned int workers,
                 std::vector<ClashPair>& pairs, std::uint64_t& checked);

// Largest overlap first, then largest contact, then by parts.
void SortLargestFirst(std::vector<ClashPair>& pairs);
