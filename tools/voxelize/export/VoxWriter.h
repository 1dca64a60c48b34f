// The finest cells as a MagicaVoxel .vox file (version 150). A model holds at
// most 256 cells per axis, so a larger grid is cut into blocks of 256, one
// model each, placed by a scene graph (a transform and a shape node per
// model, all under one group). Colours come from a 6 x 6 x 6 palette indexed
// by the decoded normal, so faces that point the same way share a colour.
//
// A filled run's .vox holds the solid: the interior's finest cells join the
// surface's, all with the palette index kVoxInteriorIndex, which the normals
// never take (the palette's grey, 128, 128, 128).
//
// A run with attributes colours the cells by their own colours instead, from the
// palette VoxPalette.h makes; the interior's grey is an entry of that palette.
//
// Axes are kept: the file's z (MagicaVoxel's up) is the model's z.
#pragma once

#include "export/CellPaint.h"
#include "result/InteriorSection.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct CellSet;
struct TreeSection;

constexpr int kVoxInteriorIndex = 217;
// The bytes one voxel takes at most while the file is made: its block's copy, the
// model's and the file's.
constexpr std::uint64_t kVoxBytesPerVoxel = 12;

// No interior cells when `interior` is empty.
std::vector<unsigned char> FormatVox(const CellSet& cells, const TreeSection& tree,
                                     const std::vector<InteriorCube>& interior,
                                     std::size_t* modelCount = nullptr,
                                     const CellPaint& paint = CellPaint());

// Palette index (1 .. 216) of a unit normal.
int VoxPaletteIndex(float nx, float ny, float nz);
