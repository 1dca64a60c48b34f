/*
 * Pairs a cell set with the attribute list of its depth, refusing lists whose part or colour
 * entries do not match the cells in number.
 */
#include "export/CellPaint.h"

#include "result/VoxelCells.h"

bool CellPaintOf(const CellAttributes& attributes, const CellSet& cells, CellPaint& paint,
                 std::string& error)
{
    paint = CellPaint();
    if (!attributes.present)
    {
        return true;
    }
    // An empty set reads no entry, whatever its depth.
    const std::size_t list = cells.nbLevels;
    if (!cells.cells.empty() &&
        (list >= attributes.partOf.size() || list >= attributes.colorOf.size() ||
         attributes.partOf[list].size() != cells.cells.size() ||
         attributes.colorOf[list].size() != cells.cells.size()))
    {
        error = "the attributes do not hold one entry per cell of level " + std::to_string(list);
        return false;
    }
    // Borrowed, not copied: the attributes must outlive the paint.
    paint.attributes = &attributes;
    paint.list = list;
    return true;
}
