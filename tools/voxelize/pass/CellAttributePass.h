// The finest cells' winners for the cells' attributes (CellAttributeTable.h): the largest
// triangle touching each, first among equals. The finest cells have no table in the tree,
// so their winners come from a walk of every triangle down the tree's own nodes with the
// tree's own cube tests and rule (CellReach's walk, all children instead of the first),
// weighing each by the tree's area of its clamped vertices: the rule and the comparisons
// the tree applies to its nodes, so the result does not depend on the order, the threads
// or the partitions.
#pragma once

#include "QELMathPointf.h"
#include "QELVizVoxelTree.h"

#include <cstdint>
#include <vector>

struct PartTree;
struct TriangleSoup;

// Per finest cell, in the order of the set bits of the tree's level n - 1, the index + 1 in
// `soup` of its winning triangle (0 where none, which a well-formed tree never leaves) and
// its weight, on up to `workers` threads. False when memory ran out.
[[nodiscard]] bool FindFinestWinners(const PartTree& tree, const TriangleSoup& soup,
                                     const QELVizVoxelTree::FaceClamp& clamp,
                                     const QELMathPointf& center, float halfSize, int nbLevels,
                                     unsigned int workers, std::vector<std::uint32_t>& winners,
                                     std::vector<float>& weights);
