// OpenVDB export of the finest cells (--vdb): a bool grid "occupancy" with one
// active voxel per cell and a vec3 grid "normal" holding the cell's decoded
// normal, both written by OpenVDB's own stream writer. A filled run adds a
// bool grid "interior": its finest interior cells active, a node of the
// interior that covers whole leaf or internal nodes of the grid as active
// tiles, so the grid grows with the interior's nodes, not its cells. A run with
// attributes adds a vec3 grid "color" (each coloured cell's red, green and blue over
// 255, as the file gives them, sRGB; alpha is not kept) and an int32 grid "part" (the
// index into the parts table, background -1); a cell without a colour or a part is
// inactive in that grid.
//
// Voxel (i, j, k) is the cell with grid position (i, j, k); the grids'
// transform puts its centre at the cell's centre in model millimetres.
#pragma once

#include "export/CellPaint.h"
#include "result/InteriorSection.h"

#include <string>
#include <vector>

struct CellSet;
struct TreeSection;

// False with a one-line `error` when OpenVDB refuses to write the grids.
// No interior grid when `interior` is empty.
[[nodiscard]] bool FormatVdb(const CellSet& cells, const TreeSection& tree,
                             const std::vector<InteriorCube>& interior,
                             const std::string& modelName, const CellPaint& paint,
                             std::vector<unsigned char>& vdb, std::string& error);
