// The cells a pair's solids share, kept for the viewer page: the shared runs of Morton
// codes cut into the aligned octree nodes they are made of, so that a block of overlap a
// thousand cells wide travels and draws as a handful of boxes.
#pragma once

#include "clash/ClashReport.h"
#include "clash/PartSolid.h"

#include <cstddef>
#include <vector>

// The cells of `a` not in `b`, both in order, `b` within `a`.
std::vector<CellRun> RunsWithout(const std::vector<CellRun>& a, const std::vector<CellRun>& b);

// The runs as nodes, each the varints k, x, y, z (ClashCells) into `out`; the count.
std::size_t PutNodes(const std::vector<CellRun>& runs, std::vector<unsigned char>& out);

// The shared cells in `within` of `report.pairs`, on up to `workers` threads, into
// `report.cells`, one entry per pair: in the report's order each pair that fits in what
// is left of `limit` nodes is kept, the others left empty (no nodes), so that the page is
// the same on any number of workers.
// Throws std::bad_alloc when memory runs out.
void KeepSharedCells(const std::vector<PartSolid>& solids, const CellBox& within,
                     unsigned int workers, std::size_t limit, ClashReport& report);
