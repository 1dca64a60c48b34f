// The cells' attributes: each node's part and colour from the triangle that won its normal
// (the part tree's keys), and each finest cell's from the largest triangle touching it,
// first among equals. The finest cells have no table in the tree, so their winners come
// from a walk of every triangle down the tree's own nodes with the tree's own cube tests
// and rule (CellReach's walk, all children instead of the first), weighing each by the
// tree's area of its clamped vertices: the rule and the comparisons the tree applies
// to its nodes, so the result does not depend on the order, the threads or the partitions.
#pragma once

#include "QELMathPointf.h"
#include "QELVizVoxelTree.h"
#include "result/CellAttributes.h"

#include <cstdint>
#include <vector>

struct DrawRuns;
struct PartTree;
struct ScenePartSource;
struct TriangleSoup;

// Per finest cell, in the order of the set bits of the tree's level n - 1, the index + 1 in
// `soup` of its winning triangle (0 where none, which a well-formed tree never leaves), on up
// to `workers` threads. False when memory ran out.
[[nodiscard]] bool FindFinestWinners(const PartTree& tree, const TriangleSoup& soup,
                                     const QELVizVoxelTree::FaceClamp& clamp,
                                     const QELMathPointf& center, float halfSize, int nbLevels,
                                     unsigned int workers, std::vector<std::uint32_t>& winners);

// The attributes of every node of `tree` (its keys are indices + 1 into the soup) and of the
// finest cells, the soup's triangles mapped to instances by `runs` and the instances to parts
// and colours by `parts`. Parts are the scene's nodes that draw instances, in node order.
CellAttributes BuildCellAttributes(const PartTree& tree, const std::vector<std::uint32_t>& finest,
                                   const DrawRuns& runs, const ScenePartSource& parts);
