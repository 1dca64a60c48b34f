// The finest cells as a PLY point cloud: binary little-endian, one vertex per
// cell with float x, y, z (the cell centre, model millimetres) and float nx,
// ny, nz (the decoded normal of the cell's parent).
#pragma once

#include <string>
#include <vector>

struct CellSet;

std::vector<unsigned char> FormatPly(const CellSet& cells, const std::string& comment);
