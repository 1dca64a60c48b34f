// binvox export of the cells (--binvox): the dense grid of the root cube at
// the cells' depth d, 2^d cells a side, run-length coded, with the translation
// and scale that put it on the model in millimetres. Axes are the model's own.
//
// The grid's index runs y fastest, then z, then x, as binvox readers expect.
// A filled run's grid at the finest depth is the solid: the interior's cubes are set too.
#pragma once

#include "result/InteriorSection.h"

#include <string>
#include <vector>

struct CellSet;
struct TreeSection;

// The largest side the export writes: 1024 cells, 2^30 voxels in all.
constexpr unsigned int kMaxBinvoxLevels = 10;

// False with a one-line `error` when the grid would be wider than
// 2^kMaxBinvoxLevels cells.
// 2^kMaxBinvoxLevels cells. `interior`: cubes on the cells' own grid, set as well.
[[nodiscard]] bool FormatBinvox(const CellSet& cells, const TreeSection& tree,
                                const std::vector<InteriorCube>& interior,
                                std::vector<unsigned char>& binvox, std::string& error);
