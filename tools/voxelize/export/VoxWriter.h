// The finest cells as a MagicaVoxel .vox file (version 150). A model holds at
// most 256 cells per axis, so a larger grid is cut into blocks of 256, one
// model each, placed by a scene graph (a transform and a shape node per
// model, all under one group). Colours come from a 6 x 6 x 6 palette indexed
// by the decoded normal, so faces that point the same way share a colour.
//
// Axes are kept: the file's z (MagicaVoxel's up) is the model's z.
#pragma once

#include <cstddef>
#include <vector>

struct CellSet;

std::vector<unsigned char> FormatVox(const CellSet& cells, std::size_t* modelCount = nullptr);

// Palette index (1 .. 216) of a unit normal.
int VoxPaletteIndex(float nx, float ny, float nz);
