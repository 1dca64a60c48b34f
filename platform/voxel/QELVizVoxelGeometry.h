// Octant placement and normal packing shared by the voxeliser and every reader
// of its output.
//
// Octant k of a cube: bit 0 selects +x, bit 1 +y, bit 2 +z; the child's half
// side is h * 0.5f and its centre c +/- that half on each axis.
// Normals pack into 16 bits, octahedral: int8 x in the low byte, int8 y in the
// high byte. A zero, non-finite or directionless normal packs as (0, 0, 1).
#pragma once

#include "QELMathPointf.h"
#include "QELPlatformExport.h"

QEL_PLATFORM_API void ComputeChildPosition(int octant, const QELMathPointf& center, float halfSize,
                                           QELMathPointf& childCenter, float& childHalfSize);

QEL_PLATFORM_API unsigned short QELVizCompressNormal(float x, float y, float z);

// Unit vector of a packed normal (the inverse of QELVizCompressNormal up to
// its 8-bit quantisation).
QEL_PLATFORM_API QELMathPointf QELVizDecompressNormal(unsigned short packed);
