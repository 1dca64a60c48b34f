// OpenVDB export of the finest cells (--vdb): a bool grid "occupancy" with one
// active voxel per cell and a vec3 grid "normal" holding the cell's decoded
// normal, both written by OpenVDB's own stream writer.
//
// Voxel (i, j, k) is the cell with grid position (i, j, k); the grids'
// transform puts its centre at the cell's centre in model millimetres.
#pragma once

#include <string>
#include <vector>

struct CellSet;
struct TreeSection;

// False with a one-line `error` when OpenVDB refuses to write the grids.
[[nodiscard]] bool FormatVdb(const CellSet& cells, const TreeSection& tree,
                             const std::string& modelName, std::vector<unsigned char>& vdb,
                             std::string& error);
