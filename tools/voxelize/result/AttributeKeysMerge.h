// The merge of parts' attribute keys along their trees: a depth-first walk over every input
// at once, as MergeParts walks them, keeping per node and per finest cell the key of the
// winning triangle (WinsNode), its model renumbered as the merge numbers the models.
#pragma once

#include "result/AttributeKeys.h"

#include <cstdint>
#include <vector>

struct PartTree;

// `trees[i]` are input i's levels (their bytes), `keys[i]` its keys, `modelMaps[i][m]` the
// merged index of its model m; `nbModels` merged models, `nbLevels` levels, `mergedLevels`
// the merged tree's level count (MergeParts leaves out empty levels at the bottom).
AttributeKeys MergeAttributeKeys(const std::vector<const PartTree*>& trees,
                                 const std::vector<const AttributeKeys*>& keys,
                                 const std::vector<std::vector<std::uint32_t>>& modelMaps,
                                 std::size_t nbModels, unsigned int nbLevels,
                                 std::size_t mergedLevels);
