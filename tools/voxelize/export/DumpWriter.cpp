// Dump formatting. Each level block is the level line, the occupancy bytes as
// one run of lower-case hex digits, then one decoded normal per node; the tree
// section lists the representation's entries, the box section its D levels, the interior
// section (a filled run) its bytes per level, the attribute section (a run with
// --attributes) its tables and each cell's part and colour.
#include "export/DumpWriter.h"

#include "QELVizVoxelGeometry.h"
#include "result/VoxelResult.h"

#include <cinttypes>
#include <cstdio>

namespace
{

template <class... Args> void Append(std::string& out, const char* format, Args... args)
{
    char line[256];
    const int length = std::snprintf(line, sizeof line, format, args...);
    if (length > 0)
    {
        out.append(line, static_cast<std::size_t>(length) < sizeof line
                             ? static_cast<std::size_t>(length)
                             : sizeof line - 1);
    }
}

// Comment lines end at the first line break; control characters would break
// the one-record-per-line promise.
std::string CommentSafe(const std::string& text)
{
    std::string safe = text;
    for (char& c : safe)
    {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
        {
            c = '?';
        }
    }
    return safe;
}

// The level line and the bytes as one run of lower-case hex digits.
void AppendBytes(std::string& out, std::size_t index, const std::vector<unsigned char>& bytes)
{
    static const char kHex[] = "0123456789abcdef";
    Append(out, "level %zu %zu\n", index, bytes.size());
    for (const unsigned char byte : bytes)
    {
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
    }
    out.push_back('\n');
}

void AppendLevel(std::string& out, std::size_t index, const VoxelLevelData& level)
{
    AppendBytes(out, index, level.bytes);
    for (const unsigned short packed : level.normals)
    {
        const QELMathPointf n = QELVizDecompressNormal(packed);
        Append(out, "%.6f %.6f %.6f\n", static_cast<double>(n.x), static_cast<double>(n.y),
               static_cast<double>(n.z));
    }
}

void AppendCounts(std::string& out, const char* keyword, const std::vector<unsigned int>& counts)
{
    out += keyword;
    for (const unsigned int count : counts)
    {
        Append(out, " %u", count);
    }
    out.push_back('\n');
}

void AppendBox(std::string& out, const BoxSection& box)
{
    Append(out, "box %u %.9g %.9g %.9g %.9g %d %.9g\n", box.depth,
           static_cast<double>(box.center.x), static_cast<double>(box.center.y),
           static_cast<double>(box.center.z), static_cast<double>(box.halfSize), box.halfSizeInt,
           static_cast<double>(box.minHalfSize));
    for (std::size_t i = 0; i < box.levels.size(); ++i)
    {
        AppendLevel(out, i, box.levels[i]);
    }
    AppendCounts(out, "nodes", box.nodes);
    out += "end box\n";
}

// A filled run's interior: its level count, nodes and finest cells, then its bytes per level.
void AppendInterior(std::string& out, const InteriorSection& interior)
{
    Append(out, "interior %zu %" PRIu64 " %.17g\n", interior.levels.size(),
           InteriorNodeCount(interior), InteriorCellCount(interior));
    for (std::size_t i = 0; i < interior.levels.size(); ++i)
    {
        AppendBytes(out, i, interior.levels[i]);
    }
    out += "end interior\n";
}

// A run with attributes: the parts (colour or "-", then the path), the colours, then per
// list (the levels, then the finest cells) one "part colour" pair of indices per cell.
void AppendAttributes(std::string& out, const CellAttributes& a)
{
    Append(out, "attributes %zu %zu %zu\n", a.parts.size(), a.colors.size(), a.partOf.size());
    for (std::size_t i = 0; i < a.parts.size(); ++i)
    {
        const CellPart& part = a.parts[i];
        if (part.hasColor)
        {
            Append(out, "part %zu %08x ", i + 1, static_cast<unsigned int>(part.rgba));
        }
        else
        {
            Append(out, "part %zu - ", i + 1);
        }
        out += CommentSafe(part.path) + "\n";
    }
    for (std::size_t i = 0; i < a.colors.size(); ++i)
    {
        Append(out, "color %zu %08x\n", i + 1, static_cast<unsigned int>(a.colors[i]));
    }
    for (std::size_t list = 0; list < a.partOf.size(); ++list)
    {
        Append(out, "cells %zu %zu\n", list, a.partOf[list].size());
        for (std::size_t i = 0; i < a.partOf[list].size(); ++i)
        {
            Append(out, "%u %u\n", static_cast<unsigned int>(a.partOf[list][i]),
                   static_cast<unsigned int>(a.colorOf[list][i]));
        }
    }
    out += "end attributes\n";
}

} // namespace

std::string FormatDump(const VoxelResult& result)
{
    std::string out = "qelviz-voxel-dump 1\n";
    if (result.hasRunRecord)
    {
        out += "# input " + CommentSafe(result.inputName) + "\n";
        Append(out, "# triangles %" PRIu64 "\n", result.triangles);
        Append(out, "# size-mm %.9g\n", static_cast<double>(result.sizeInMM));
    }
    else
    {
        out += "# written by another host: no run record, half size from the representation\n";
    }

    const TreeSection& tree = result.tree;
    Append(out, "tree %u %.9g %.9g %.9g %.9g %d\n", tree.nbLevels,
           static_cast<double>(tree.center.x), static_cast<double>(tree.center.y),
           static_cast<double>(tree.center.z), static_cast<double>(tree.halfSize),
           tree.halfSizeInt);
    for (std::size_t i = 0; i < tree.levels.size(); ++i)
    {
        AppendLevel(out, i, tree.levels[i]);
    }
    AppendCounts(out, "nbboxes", tree.nbBoxes);
    out += "end tree\n";

    if (result.box.present)
    {
        AppendBox(out, result.box);
    }
    if (result.interior.present)
    {
        AppendInterior(out, result.interior);
    }
    if (result.attributes.present)
    {
        AppendAttributes(out, result.attributes);
    }
    return out;
}
