// The finest cells as a PLY point cloud: binary little-endian, one vertex per
// cell with float x, y, z (the cell centre, model millimetres) and float nx,
// ny, nz (the decoded normal of the cell's parent). A filled run's interior
// follows as an element of its own, "interior", one float x, y, z centre per
// finest interior cell, so that a reader of the surface sees what it saw before.
//
// A run with attributes adds to each vertex uchar red, green, blue, alpha (the cell's
// colour, kUncolouredRgba where it has none) and int part (the index into the attribute
// section's parts table, -1 for none). Interior cells carry neither.
#pragma once

#include "export/CellPaint.h"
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
                                     const std::string& comment,
                                     const CellPaint& paint = CellPaint());
