// What QELVizVoxelTree's insertion keeps in front of the tree's records, in their allocation:
// the set-up's constants (QELVizVoxelTreeFrame.h) and the last whole single-octant path the
// shortcut followed down to a finest cell (QELVizVoxelTreeShortcut.h), kept between
// triangles. A mesh's triangles arrive in order and neighbours of a sub-cell mesh mostly
// share their finest cell, so the next triangle inside the same one only weighs the nodes
// along it, read back instead of walked again, and skips even that where it is no heavier
// than `best`.
#pragma once

#include "QELVizVoxelTreeFrame.h"
#include "QELVizVoxelTreeLevel.h"

#include <cstddef>
#include <cstdint>

namespace QELVizTreeInsertion
{
// Cells are read off as 32-bit integers; a cell of 2^-31 of the root is far below the margin.
constexpr int kMaxShortcutDepth = 31;

struct CellChain
{
    std::int32_t cell[4]; // the finest cell the path was read off, as CellPath has them; 4th unread
    int depth;            // the levels, the nodes of depths 0 .. depth - 1 weighed; 0: no chain
    float best;           // every weighed node of the chain weighs at least this
    float bestSum;        // a cross squared sum no larger than this gives no more than `best`
    unsigned int nodes[kMaxShortcutDepth + 1]; // the node of each depth
};

struct InsertionState
{
    TreeFrame frame;
    CellChain chain;
};

// The state's bytes, rounded so that the records after it keep their alignment.
constexpr std::size_t kStateBytes = (sizeof(InsertionState) + alignof(QELVizVoxelTreeLevel) - 1) /
                                    alignof(QELVizVoxelTreeLevel) * alignof(QELVizVoxelTreeLevel);
} // namespace QELVizTreeInsertion

// `count` records, value-initialised, behind an empty state, in one allocation; null when it
// cannot be had. Released with QELVizDeleteLevels.
QELVizVoxelTreeLevel* QELVizNewLevels(int count);
void QELVizDeleteLevels(QELVizVoxelTreeLevel* levels);
inline QELVizTreeInsertion::InsertionState& QELVizStateOf(QELVizVoxelTreeLevel* levels)
{
    return *reinterpret_cast<QELVizTreeInsertion::InsertionState*>(
        reinterpret_cast<unsigned char*>(levels) - QELVizTreeInsertion::kStateBytes);
}
