// Brick words: shifts by 1, 4 and 16 step one cell along x, y and z; the x and y steps mask
// off the cells that would wrap into the next row, the z steps fall off the word's ends.
#include "fill/Brick.h"

namespace
{
constexpr std::uint64_t kLowX = 0x1111111111111111u; // x = 0
constexpr std::uint64_t kLowY = 0x000F000F000F000Fu; // y = 0
constexpr std::uint64_t kLowZ = 0x000000000000FFFFu; // z = 0
constexpr int kStride[3] = {1, 4, 16};

// The cells one face step from `cells`, these included.
std::uint64_t Dilate(std::uint64_t cells)
{
    const std::uint64_t highX = kLowX << 3;
    const std::uint64_t highY = kLowY << 12;
    return cells | ((cells & ~highX) << 1) | ((cells & ~kLowX) >> 1) | ((cells & ~highY) << 4) |
           ((cells & ~kLowY) >> 4) | (cells << 16) | (cells >> 16);
}

int OctantOffset(int octant)
{
    return 2 * (octant & 1) + 8 * ((octant >> 1) & 1) + 32 * ((octant >> 2) & 1);
}
} // namespace

std::uint64_t BrickFace(int axis, bool high)
{
    const std::uint64_t low[3] = {kLowX, kLowY, kLowZ};
    return high ? low[axis] << (3 * kStride[axis]) : low[axis];
}

std::uint64_t AcrossToNextBrick(std::uint64_t cells, int axis)
{
    return (cells >> (3 * kStride[axis])) & BrickFace(axis, false);
}

std::uint64_t SpreadOctant(unsigned int byte, int octant)
{
    const std::uint64_t b = byte & 0xFFu;
    const std::uint64_t cells =
        (b & 0x03u) | ((b & 0x0Cu) << 2) | ((b & 0x30u) << 12) | ((b & 0xC0u) << 14);
    return cells << OctantOffset(octant);
}

unsigned int GatherOctant(std::uint64_t cells, int octant)
{
    const std::uint64_t w = cells >> OctantOffset(octant);
    return static_cast<unsigned int>((w & 0x03u) | ((w >> 2) & 0x0Cu) | ((w >> 12) & 0x30u) |
                                     ((w >> 14) & 0xC0u));
}

std::uint64_t OctantCorner(int octant)
{
    return std::uint64_t{1} << OctantOffset(octant);
}

void AppendBrickParts(std::uint64_t cells, std::vector<std::uint64_t>& parts)
{
    while (cells != 0)
    {
        std::uint64_t part = cells & (~cells + 1u); // the lowest cell left
        for (std::uint64_t grown = Dilate(part) & cells; grown != part;
             grown = Dilate(part) & cells)
        {
            part = grown;
        }
        parts.push_back(part);
        cells &= ~part;
    }
}
