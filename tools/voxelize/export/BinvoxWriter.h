// binvox export of the cells (--binvox): the dense grid of the root cube at
// the cells' depth d, 2^d cells a side, run-length coded, with the translation
// and scale that put it on the model in millimetres. Axes are the model's own.
//
// The grid's index runs y fastest, then z, then x, as binvox readers expect.
#pragma once

#include <string>
#include <vector>

struct CellSet;
struct TreeSection;

// The largest side the export writes: 1024 cells, 2^30 voxels in all.
constexpr unsigned int kMaxBinvoxLevels = 10;

// False with a one-line `error` when the grid would be wider than
// 2^kMaxBinvoxLevels cells.
[[nodiscard]] bool FormatBinvox(const CellSet& cells, const TreeSection& tree,
                                std::vector<unsigned char>& binvox, std::string& error);
