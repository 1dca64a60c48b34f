// The last whole single-octant path QELVizVoxelTree's shortcut followed down to a finest cell
// (QELVizVoxelTreeShortcut.h), kept between triangles. A mesh's triangles arrive in order and
// neighbours of a sub-cell mesh mostly share their finest cell, so the next triangle inside
// the same one only weighs the nodes along it, read back instead of walked again, and skips
// even that where it is no heavier than `best`. The chain lives in the allocation of the
// tree's records, in front of them.
#pragma once

#include "QELVizVoxelTreeLevel.h"

#include <cstddef>
#include <cstdint>

namespace QELVizTreeInsertion
{
constexpr int kMaxShortcutDepth = 40; // a cell of 2^-40 of the root is far below the margin

struct CellChain
{
    std::uint64_t cell[3]; // the finest cell the path was read off, as CellPath has them
    int depth;             // the levels, the nodes of depths 0 .. depth - 1 weighed; 0: no chain
    float best;            // every weighed node of the chain weighs at least this
    unsigned int nodes[kMaxShortcutDepth + 1]; // the node of each depth
};

// The chain's bytes, rounded so that the records after it keep their alignment.
constexpr std::size_t kChainBytes = (sizeof(CellChain) + alignof(QELVizVoxelTreeLevel) - 1) /
                                    alignof(QELVizVoxelTreeLevel) * alignof(QELVizVoxelTreeLevel);
} // namespace QELVizTreeInsertion

// `count` records, value-initialised, behind an empty chain, in one allocation; null when it
// cannot be had. Released with QELVizDeleteLevels.
QELVizVoxelTreeLevel* QELVizNewLevels(int count);
void QELVizDeleteLevels(QELVizVoxelTreeLevel* levels);
inline QELVizTreeInsertion::CellChain& QELVizChainOf(QELVizVoxelTreeLevel* levels)
{
    return *reinterpret_cast<QELVizTreeInsertion::CellChain*>(
        reinterpret_cast<unsigned char*>(levels) - QELVizTreeInsertion::kChainBytes);
}
