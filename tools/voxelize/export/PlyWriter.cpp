// PLY 1.0 writer. The header is ASCII with "\n" line ends; the body is packed
// little-endian floats, 24 bytes per vertex, in the cells' node order, then 12 per
// interior cell in ForEachInteriorCell's order.
#include "export/PlyWriter.h"

#include "result/SolidCells.h"
#include "result/VoxelCells.h"

#include <cstdint>
#include <cstring>

namespace
{

void PutFloat(std::vector<unsigned char>& out, float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    for (int shift = 0; shift < 32; shift += 8)
    {
        out.push_back(static_cast<unsigned char>(bits >> shift));
    }
}

} // namespace

std::vector<unsigned char> FormatPly(const CellSet& cells, const TreeSection& tree,
                                     const std::vector<InteriorCube>& interior,
                                     const std::string& comment)
{
    std::uint64_t interiorCells = 0;
    for (const InteriorCube& cube : interior)
    {
        interiorCells += cube.side * cube.side * cube.side;
    }
    std::string header = "ply\nformat binary_little_endian 1.0\n";
    std::string safe = comment;
    for (char& c : safe)
    {
        if (static_cast<unsigned char>(c) < 0x20)
        {
            c = '?';
        }
    }
    if (!safe.empty())
    {
        header += "comment " + safe + "\n";
    }
    header += "element vertex " + std::to_string(cells.cells.size()) + "\n";
    header += "property float x\nproperty float y\nproperty float z\n";
    header += "property float nx\nproperty float ny\nproperty float nz\n";
    if (!interior.empty())
    {
        header += "element interior " + std::to_string(interiorCells) + "\n";
        header += "property float x\nproperty float y\nproperty float z\n";
    }
    header += "end_header\n";
    std::vector<unsigned char> out(header.begin(), header.end());
    out.reserve(out.size() + cells.cells.size() * 24 + interiorCells * kPlyInteriorBytes);
    for (const VoxelCell& cell : cells.cells)
    {
        PutFloat(out, cell.center.x);
        PutFloat(out, cell.center.y);
        PutFloat(out, cell.center.z);
        PutFloat(out, cell.normal.x);
        PutFloat(out, cell.normal.y);
        PutFloat(out, cell.normal.z);
    }
    ForEachInteriorCell(tree, interior,
                        [&out](const VoxelCell& cell)
                        {
                            PutFloat(out, cell.center.x);
                            PutFloat(out, cell.center.y);
                            PutFloat(out, cell.center.z);
                        });
    return out;
}
