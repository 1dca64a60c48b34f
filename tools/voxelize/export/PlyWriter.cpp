// PLY 1.0 writer. The header is ASCII with "\n" line ends; the body is packed
// little-endian, 24 bytes of floats per vertex (32 with the colour and part), in the
// cells' node order, then 12 per interior cell in ForEachInteriorCell's order.
#include "export/PlyWriter.h"

#include "export/CellPaint.h"
#include "result/SolidCells.h"
#include "result/VoxelCells.h"

#include <cstdint>
#include <cstring>

namespace
{

// Builds a whole PLY file in memory: a text header that declares counts and properties, then a
// binary body that has to match it field by field. paint.Present() decides both the declared
// vertex properties and the bytes written per vertex, so a change on one side needs the same
// change on the other. Numbers are appended by shifting, which gives little-endian output whatever
// the machine's byte order.
void PutFloat(std::vector<unsigned char>& out, float value)
{
    std::uint32_t bits = 0;
    // Copies the bit pattern, where a cast would convert the value: 1.0f is 0x3F800000 and goes
    // out as 00 00 80 3F.
    std::memcpy(&bits, &value, 4);
    for (int shift = 0; shift < 32; shift += 8)
    {
        out.push_back(static_cast<unsigned char>(bits >> shift));
    }
}

void PutInt(std::vector<unsigned char>& out, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
    {
        out.push_back(static_cast<unsigned char>(bits >> shift));
    }
}

// Red, green, blue, alpha, then the part.
void PutPaint(std::vector<unsigned char>& out, const CellPaint& paint, std::size_t i)
{
    // Red sits in the top byte, so the shift runs downwards, unlike in PutInt: 0x11223344 goes out
    // as 11 22 33 44.
    const std::uint32_t rgba = paint.RgbaOrDefault(i);
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        out.push_back(static_cast<unsigned char>(rgba >> shift));
    }
    PutInt(out, paint.Part(i));
}

} // namespace

std::vector<unsigned char> FormatPly(const CellSet& cells, const TreeSection& tree,
                                     const std::vector<InteriorCube>& interior,
                                     const std::string& comment, const CellPaint& paint)
{
    const std::uint64_t interiorCells = CubeCellCount(interior);
    std::string header = "ply\nformat binary_little_endian 1.0\n";
    std::string safe = comment;
    for (char& c : safe)
    {
        // A line feed inside the comment would end its header line and turn the rest into a line
        // of its own. The cast keeps bytes from 0x80 up, negative where char is signed, from being
        // replaced.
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
    if (paint.Present())
    {
        header += "property uchar red\nproperty uchar green\nproperty uchar blue\n";
        header += "property uchar alpha\nproperty int part\n";
    }
    if (!interior.empty())
    {
        header += "element interior " + std::to_string(interiorCells) + "\n";
        header += "property float x\nproperty float y\nproperty float z\n";
    }
    header += "end_header\n";
    std::vector<unsigned char> out(header.begin(), header.end());
    // Six floats make 24 bytes; four colour bytes and a 4-byte part bring it to 32. The figure
    // only sizes the reservation.
    const std::size_t vertexBytes = paint.Present() ? 32 : 24;
    out.reserve(out.size() + cells.cells.size() * vertexBytes + interiorCells * kPlyInteriorBytes);
    for (std::size_t i = 0; i < cells.cells.size(); ++i)
    {
        const VoxelCell& cell = cells.cells[i];
        PutFloat(out, cell.center.x);
        PutFloat(out, cell.center.y);
        PutFloat(out, cell.center.z);
        PutFloat(out, cell.normal.x);
        PutFloat(out, cell.normal.y);
        PutFloat(out, cell.normal.z);
        if (paint.Present())
        {
            PutPaint(out, paint, i);
        }
    }
    // The body has no separators, so the number of centres visited here has to equal the
    // interiorCells count in the header.
    ForEachInteriorCell(tree, interior,
                        [&out](const VoxelCell& cell)
                        {
                            PutFloat(out, cell.center.x);
                            PutFloat(out, cell.center.y);
                            PutFloat(out, cell.center.z);
                        });
    return out;
}
