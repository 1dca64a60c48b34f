// A brick: the 4 x 4 x 4 finest cells under a node two levels above the finest, as one
// 64-bit word, cell (x, y, z) at bit x + 4y + 16z. A face is one shift and one mask, and
// the face-connected parts of a word's set cells come from repeated dilation, 64 cells at
// a time. Octant k of the brick (bit 0 along x, 1 along y, 2 along z) is a 2 x 2 x 2 block.
// The word helpers are inline: the fill calls them per brick face.
#pragma once

#include <cstdint>
#include <vector>

namespace brick
{
inline constexpr std::uint64_t kLowX = 0x1111111111111111u; // x = 0
inline constexpr std::uint64_t kLowY = 0x000F000F000F000Fu; // y = 0
inline constexpr std::uint64_t kLowZ = 0x000000000000FFFFu; // z = 0
inline constexpr int kStride[3] = {1, 4, 16};

inline int OctantOffset(int octant)
{
    return 2 * (octant & 1) + 8 * ((octant >> 1) & 1) + 32 * ((octant >> 2) & 1);
}
} // namespace brick

// The cells of the brick's face across `axis` (0 x, 1 y, 2 z): at 0 when `high` is false,
// at 3 when true.
inline std::uint64_t BrickFace(int axis, bool high)
{
    const std::uint64_t low[3] = {brick::kLowX, brick::kLowY, brick::kLowZ};
    return high ? low[axis] << (3 * brick::kStride[axis]) : low[axis];
}

// A brick's cells on its high face across `axis`, moved to the low face, where they touch
// the next brick's.
inline std::uint64_t AcrossToNextBrick(std::uint64_t cells, int axis)
{
    return (cells >> (3 * brick::kStride[axis])) & BrickFace(axis, false);
}

// A finest node's occupancy byte (its 2 x 2 x 2 cells) placed as octant `octant` of a
// brick, and back.
inline std::uint64_t SpreadOctant(unsigned int byte, int octant)
{
    const std::uint64_t b = byte & 0xFFu;
    const std::uint64_t cells =
        (b & 0x03u) | ((b & 0x0Cu) << 2) | ((b & 0x30u) << 12) | ((b & 0xC0u) << 14);
    return cells << brick::OctantOffset(octant);
}

inline unsigned int GatherOctant(std::uint64_t cells, int octant)
{
    const std::uint64_t w = cells >> brick::OctantOffset(octant);
    return static_cast<unsigned int>((w & 0x03u) | ((w >> 2) & 0x0Cu) | ((w >> 12) & 0x30u) |
                                     ((w >> 14) & 0xC0u));
}

// The lowest cell of octant `octant`, a bit of the word.
inline std::uint64_t OctantCorner(int octant)
{
    return std::uint64_t{1} << brick::OctantOffset(octant);
}

// Appends the face-connected parts of `cells` to `parts`, by lowest cell ascending.
void AppendBrickParts(std::uint64_t cells, std::vector<std::uint64_t>& parts);
