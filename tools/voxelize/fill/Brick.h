// A brick: the 4 x 4 x 4 finest cells under a node two levels above the finest, as one
// 64-bit word, cell (x, y, z) at bit x + 4y + 16z. A face is one shift and one mask, and
// the face-connected parts of a word's set cells come from repeated dilation, 64 cells at
// a time. Octant k of the brick (bit 0 along x, 1 along y, 2 along z) is a 2 x 2 x 2 block.
#pragma once

#include <cstdint>
#include <vector>

// The cells of the brick's face across `axis` (0 x, 1 y, 2 z): at 0 when `high` is false,
// at 3 when true.
std::uint64_t BrickFace(int axis, bool high);

// A brick's cells on its high face across `axis`, moved to the low face, where they touch
// the next brick's.
std::uint64_t AcrossToNextBrick(std::uint64_t cells, int axis);

// A finest node's occupancy byte (its 2 x 2 x 2 cells) placed as octant `octant` of a
// brick, and back.
std::uint64_t SpreadOctant(unsigned int byte, int octant);
unsigned int GatherOctant(std::uint64_t cells, int octant);

// The lowest cell of octant `octant`, a bit of the word.
std::uint64_t OctantCorner(int octant);

// Appends the face-connected parts of `cells` to `parts`, by lowest cell ascending.
void AppendBrickParts(std::uint64_t cells, std::vector<std::uint64_t>& parts);
