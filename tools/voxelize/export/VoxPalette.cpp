/*
 * Counts the cells behind each colour, numbers the colours that fit and translates the colours
 * table into those numbers. MakeVoxPalette hands one list of uses from CountUses to AssignIndices
 * and then to IndexOf. That list must stay in ascending colour order without duplicates, since the
 * numbering, the tie-breaks and the binary search all depend on it.
 */
#include "export/VoxPalette.h"

#include "export/CellPaint.h"

#include <algorithm>

namespace
{

struct Use
{
    std::uint32_t rgba;
    std::uint64_t cells;
    // Stays 0 until AssignIndices runs, which reads 0 as "not kept".
    int index; // in the palette, 1 .. 255
};

std::uint64_t Distance(std::uint32_t a, std::uint32_t b)
{
    std::uint64_t sum = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        // Signed, because the difference of two channels can be negative; the sum is at most 4 *
        // 255 * 255 = 260100.
        const auto d = static_cast<std::int64_t>((a >> shift) & 0xFF) -
                       static_cast<std::int64_t>((b >> shift) & 0xFF);
        sum += static_cast<std::uint64_t>(d * d);
    }
    return sum;
}

// The distinct colours shown, ascending, with their cell counts.
std::vector<Use> CountUses(const CellPaint& paint, std::size_t cellCount,
                           std::uint64_t interiorCells)
{
    const CellAttributes& a = *paint.attributes;
    // Slot 0 counts the cells without a colour and slot c those of colors[c - 1], so colorOf must
    // not exceed colors.size().
    std::vector<std::uint64_t> perEntry(a.colors.size() + 1, 0);
    for (std::size_t i = 0; i < cellCount; ++i)
    {
        ++perEntry[a.colorOf[paint.list][i]];
    }
    std::vector<Use> uses;
    for (std::size_t c = 0; c < perEntry.size(); ++c)
    {
        if (perEntry[c] > 0)
        {
            uses.push_back(Use{c == 0 ? kUncolouredRgba : a.colors[c - 1], perEntry[c], 0});
        }
    }
    if (interiorCells > 0)
    {
        uses.push_back(Use{kVoxInteriorRgba, interiorCells, 0});
    }
    // Sorting puts equal values side by side, whether from the table, the uncoloured cells or the
    // interior, so one pass can add up their counts.
    std::sort(uses.begin(), uses.end(), [](const Use& x, const Use& y) { return x.rgba < y.rgba; });
    std::vector<Use> merged;
    for (const Use& use : uses)
    {
        if (!merged.empty() && merged.back().rgba == use.rgba)
        {
            merged.back().cells += use.cells;
        }
        else
        {
            merged.push_back(use);
        }
    }
    return merged;
}

// Numbers the kept colours in ascending order and sends every other one to its nearest.
void AssignIndices(std::vector<Use>& uses, std::vector<unsigned char>& rgba)
{
    std::vector<std::size_t> order(uses.size());
    for (std::size_t i = 0; i < order.size(); ++i)
    {
        order[i] = i;
    }
    // Stability leaves equal counts in ascending colour order, so the cut below drops the higher
    // values first.
    std::stable_sort(order.begin(), order.end(),
                     [&uses](std::size_t x, std::size_t y)
                     { return uses[x].cells > uses[y].cells; });
    if (order.size() > static_cast<std::size_t>(kVoxPaletteSize))
    {
        order.resize(kVoxPaletteSize);
    }
    // Back from order of use to order of colour, so that the numbers given below ascend with the
    // colours.
    std::sort(order.begin(), order.end());
    std::vector<std::uint32_t> kept;
    for (const std::size_t i : order)
    {
        kept.push_back(uses[i].rgba);
        uses[i].index = static_cast<int>(kept.size());
        for (int shift = 24; shift >= 0; shift -= 8)
        {
            // Index n fills entry n - 1, red first: 0x11223344 as the second colour puts 11 22 33
            // 44 in bytes 4 to 7.
            rgba[(kept.size() - 1) * 4 + static_cast<std::size_t>(24 - shift) / 8] =
                static_cast<unsigned char>(uses[i].rgba >> shift);
        }
    }
    for (Use& use : uses)
    {
        if (use.index != 0)
        {
            continue;
        }
        std::size_t best = 0;
        for (std::size_t k = 1; k < kept.size(); ++k)
        {
            // The strict comparison keeps the lower index on a tie.
            best = Distance(use.rgba, kept[k]) < Distance(use.rgba, kept[best]) ? k : best;
        }
        use.index = static_cast<int>(best + 1);
    }
}

int IndexOf(const std::vector<Use>& uses, std::uint32_t rgba)
{
    const auto at =
        std::lower_bound(uses.begin(), uses.end(), rgba,
                         [](const Use& use, std::uint32_t value) { return use.rgba < value; });
    // 0 means that no counted cell has this colour.
    return at != uses.end() && at->rgba == rgba ? at->index : 0;
}

} // namespace

VoxPalette MakeVoxPalette(const CellPaint& paint, std::size_t cellCount,
                          std::uint64_t interiorCells)
{
    VoxPalette palette;
    palette.rgba.assign(256 * 4, 0);
    std::vector<Use> uses = CountUses(paint, cellCount, interiorCells);
    AssignIndices(uses, palette.rgba);
    const CellAttributes& a = *paint.attributes;
    palette.index.assign(a.colors.size() + 1, 0);
    palette.index[0] = static_cast<unsigned char>(IndexOf(uses, kUncolouredRgba));
    for (std::size_t c = 0; c < a.colors.size(); ++c)
    {
        palette.index[c + 1] = static_cast<unsigned char>(IndexOf(uses, a.colors[c]));
    }
    palette.interiorIndex = IndexOf(uses, kVoxInteriorRgba);
    return palette;
}
