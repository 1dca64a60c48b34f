// Counts over the cells' attributes, for the summaries.
#include "result/CellAttributes.h"

std::uint64_t ColoredFinestCells(const CellAttributes& a)
{
    std::uint64_t cells = 0;
    if (!a.colorOf.empty())
    {
        for (const std::uint32_t c : a.colorOf.back())
        {
            cells += c != 0 ? 1 : 0;
        }
    }
    return cells;
}

std::uint64_t FinestCellsWithPart(const CellAttributes& a)
{
    std::uint64_t cells = 0;
    if (!a.partOf.empty())
    {
        for (const std::uint32_t p : a.partOf.back())
        {
            cells += p != 0 ? 1 : 0;
        }
    }
    return cells;
}
