// The per-depth record of QELVizVoxelTree: three flat tables indexed by node slot
// (8 child indices, 3 raw normal components, 1 weight), grown geometrically.
// Growth goes through nothrow new and a copy, never realloc, so every table
// allocation can fail cleanly and the old tables stay intact when it does.
// A slot is a node of the record's own depth; its child entries are indices into
// the next depth, and -1 (all bits set) marks a missing child. Only the insertion
// reserves; the encoding reads the slots the insertion gave.
#pragma once

#include "QELVizVoxelTree.h"

#include <cstddef>
#include <cstdint>

// Child indices are signed 32-bit with -1 as the hole, so a depth holds at most
// this many nodes; a table never needs more slots than that either.
constexpr std::uint32_t kQELVizMaxNodesPerDepth = 0x7FFFFFFFu;

// The child entry of an octant without a child.
constexpr int kQELVizNoChild = -1;

// Slots of a record: the larger of `count` and twice the capacity, capped at the
// node limit. False, with the record untouched, when memory cannot be obtained or
// `count` passes the limit.
[[nodiscard]] bool QELVizReserveLevel(QELVizVoxelTreeLevel& record, std::uint64_t count);

// Frees the three tables and empties the record.
void QELVizReleaseLevel(QELVizVoxelTreeLevel& record);

// Bytes one node slot costs across the three tables.
constexpr std::size_t kQELVizLevelSlotBytes = 8 * sizeof(int) + 3 * sizeof(float) + sizeof(float);
