// The pairs of part solids that share finest cells. Only pairs whose cell boxes meet are
// compared (a sweep along x over the boxes sorted by their low x), so an assembly of
// thousands of parts costs its neighbours, not every pair; each pair is one merge of two
// runs lists, from the Morton code of the boxes' common low corner to that of its high one.
#pragma once

#include "clash/ClashReport.h"
#include "clash/PartSolid.h"

#include <cstdint>
#include <vector>

// Cells that runs `a` and `b` share among codes [from, to], to below 2^64 - 1.
std::uint64_t SharedCells(const std::vector<CellRun>& a, const std::vector<CellRun>& b,
                          std::uint64_t from, std::uint64_t to);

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
