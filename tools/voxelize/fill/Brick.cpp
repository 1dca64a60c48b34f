// A brick's parts by dilation: shifts by 1, 4 and 16 step one cell along x, y and z; the x
// and y steps mask off the cells that would wrap into the next row, the z steps fall off
// the word's ends.
#include "fill/Brick.h"

namespace
{
// The cells one face step from `cells`, these included.
std::uint64_t Dilate(std::uint64_t cells)
{
    const std::uint64_t highX = brick::kLowX << 3;
    const std::uint64_t highY = brick::kLowY << 12;
    return cells | ((cells & ~highX) << 1) | ((cells & ~brick::kLowX) >> 1) |
           ((cells & ~highY) << 4) | ((cells & ~brick::kLowY) >> 4) | (cells << 16) | (cells >> 16);
}
} // namespace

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
