// The finest cells as a PLY point cloud: binary little-endian, one vertex per
// cell with float x, y, z (the cell centre, model millimetres) and float nx,
// ny, nz (the decoded normal of the cell's parent). A filled run's interior
// follows as an element of its own, "interior", one float x, y, z centre per
// finest interior cell, so that a reader of the surface sees what it saw before.
#pragma once

#include "result/InteriorSection.h"

#include <cstdint>
#include <string>
#include <vector>

struct CellSet;
struct TreeSection;

// The bytes one interior cell takes.
constexpr std::uint64_t kPlyInteriorBytes = 12;

// No interior element when `interior` is empty.
std::vector<unsigned char> FormatPly(const CellSet& cells, const TreeSection& tree,
                                     const std::vector<InteriorCube>& interior,
                                     const std::string& comment);
