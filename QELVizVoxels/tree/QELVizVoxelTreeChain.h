// The last single-octant path QELVizVoxelTree's shortcut followed (QELVizVoxelTreeShortcut.h),
// kept between triangles. A mesh's triangles arrive in order and neighbours mostly share their
// cells, so the next triangle's path mostly begins with this one: the nodes along it are read
// back instead of being walked again, and a triangle no heavier than `best`
// skips its weighing. The chain lives in the allocation of the tree's records, in front of them.
#pragma once

#include "QELVizVoxelTreeLevel.h"

#include <cstddef>
#include <cstdint>

namespace QELVizTreeInsertion
{
constexpr int kMaxShortcutDepth = 40; // a cell of 2^-40 of the root is far below the margin

struct CellChain
{
    std::uint64_t cell[3]; // the cells the path was read off, as CellPath has them
    // Nodes 0 .. depth - 1 were weighed on the way (depth == levels: the whole path to a
    // leaf); node `depth` was reached, not weighed. 0: no chain.
    int depth;
    float best; // every weighed node of the chain weighs at least this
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
