// NanoVDB export of the cells (--nvdb): a float grid "occupancy", a fog volume of
// density 1 in every cell and 0 elsewhere, and a vec3 grid "normal" holding the cell's
// decoded normal, in one uncompressed NanoVDB file, the linear form GPU renderers map
// as it is.
//
// Voxel (i, j, k) is the cell with grid position (i, j, k); both grids' maps put its
// centre at the cell's centre in model millimetres, as the OpenVDB export does. The
// builder Debian's NanoVDB carries has no bool or mask leaves, hence the float grid.
#pragma once

#include <string>
#include <vector>

struct CellSet;
struct TreeSection;

// False with a one-line `error` when NanoVDB refuses to build or write the grids.
[[nodiscard]] bool FormatNvdb(const CellSet& cells, const TreeSection& tree,
                              std::vector<unsigned char>& nvdb, std::string& error);
