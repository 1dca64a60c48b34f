// glTF binary export of the finest cells (--glb): every cell face that no
// other finest cell covers, as one mesh of quads (two triangles each) with
// per-vertex colours from the cell's normal (from its colour in a run with
// attributes), built and written by tinygltf.
// A filled run's mesh is the solid's outer faces: a face towards an interior
// cell is inside the solid and left out, so the mesh closes around the solid.
//
// glTF is in metres with y up: model millimetres are scaled by 1/1000, and a
// z-up model's axes are turned to (x, z, -y), a rotation, so nothing is
// mirrored; a y-up model keeps its axes.
#pragma once

#include "export/CellPaint.h"
#include "export/UpAxis.h"

#include <string>
#include <vector>

struct CellSet;
class InteriorLookup;

// False with a one-line `error` when the mesh would pass glTF's 32-bit sizes
// or tinygltf cannot write it. `interior` is empty for a surface alone.
[[nodiscard]] bool FormatGlb(const CellSet& cells, const InteriorLookup& interior, UpAxis up,
                             std::vector<unsigned char>& glb, std::string& error,
                             const CellPaint& paint = CellPaint());
