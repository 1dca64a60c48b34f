/*
 * Turns one depth's packed cell attributes into flat arrays, where cell i owns partIds[i] and the
 * four bytes from colors[4 * i].
 */
#include "AttributeArrays.h"

AttributeArrays ExpandAttributes(const CellAttributes& attributes, unsigned int depth)
{
    AttributeArrays out;
    const std::vector<std::uint32_t>& parts = attributes.partOf[depth];
    out.colors.resize(4 * parts.size(), 0);
    out.partIds.resize(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        // The table's index plus one, 0 for none, becomes the plain index, -1 for none.
        out.partIds[i] = static_cast<std::int32_t>(parts[i]) - 1;
        std::uint32_t rgba = 0;
        if (attributes.Color(depth, i, rgba))
        {
            for (int k = 0; k < 4; ++k)
            {
                // The highest byte comes first: 0x11223344 gives 0x11, 0x22, 0x33, 0x44. Cells
                // without a colour keep the zeros from the resize.
                out.colors[4 * i + static_cast<std::size_t>(k)] =
                    static_cast<std::uint8_t>(rgba >> (24 - 8 * k));
            }
        }
    }
    out.made = true;
    return out;
}
