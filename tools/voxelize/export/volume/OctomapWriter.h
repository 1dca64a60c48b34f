// OctoMap export of the cells (--octomap FILE.bt): an occupancy octree whose resolution
// is the cell side, every cell an occupied leaf and all else unknown, in OctoMap's binary
// .bt form, written by OctoMap itself. The form holds occupancy only: the normals are
// not in it.
//
// OctoMap's octree has a fixed depth of 16, its root centred on its origin. The root
// cube is put on that origin: a point of the map is the model point in millimetres less
// the root cube's centre, and the cell with grid position (i, j, k) at depth d is the
// leaf of key (i, j, k) + 2^15 - 2^(d-1), so the root cube's own octants are the map's.
#pragma once

#include <string>
#include <vector>

struct CellSet;
struct TreeSection;

// The deepest cells OctoMap can hold: its 16 levels, 65536 cells a side.
constexpr unsigned int kMaxOctomapLevels = 16;

// False with a one-line `error` for cells deeper than kMaxOctomapLevels, or when OctoMap
// cannot write the tree.
[[nodiscard]] bool FormatOctomap(const CellSet& cells, std::vector<unsigned char>& bt,
                                 std::string& error);
