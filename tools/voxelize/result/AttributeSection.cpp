// The attribute section's bytes: little-endian, written whole; the reader checks the tag,
// the version, every count against the bytes left and the surface, and every index
// against its table, so a damaged section is one clear error.
#include "result/AttributeSection.h"

#include "result/VoxelResult.h"

#include "QELStreamer.h"

#include <bitset>
#include <cstring>

namespace
{
constexpr unsigned char kTag[4] = {'Q', 'V', 'X', 'A'};
constexpr unsigned int kVersion = 1;
constexpr unsigned int kMaxText = 65536;

void PutU32(std::vector<unsigned char>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

void PutText(std::vector<unsigned char>& out, const std::string& text)
{
    const std::size_t n = text.size() < kMaxText ? text.size() : kMaxText;
    PutU32(out, static_cast<std::uint32_t>(n));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}

bool ReadText(QELStreamReader& reader, std::string& text, const char* what)
{
    unsigned int n = 0;
    const unsigned char* bytes = nullptr;
    if (!reader.ReadUInt(n, what) || n > kMaxText || !reader.Borrow(bytes, n, what))
    {
        return false;
    }
    text.assign(reinterpret_cast<const char*>(bytes), n);
    return true;
}

bool ReadParts(QELStreamReader& reader, CellAttributes& a, std::string& error)
{
    unsigned int count = 0;
    // The smallest part takes 13 bytes.
    if (!reader.ReadUInt(count, "the part count") || count > reader.Remaining() / 13)
    {
        error = "attributes: the part count is larger than the section";
        return false;
    }
    a.parts.resize(count);
    for (CellPart& part : a.parts)
    {
        unsigned char hasColor = 0;
        unsigned int rgba = 0;
        if (!ReadText(reader, part.path, "a part's path") ||
            !ReadText(reader, part.name, "a part's name") ||
            !reader.ReadUChar(hasColor, "a part's colour flag") ||
            !reader.ReadUInt(rgba, "a part's colour") || hasColor > 1)
        {
            error = "attributes: a part is damaged or cut short";
            return false;
        }
        part.hasColor = hasColor != 0;
        part.rgba = rgba;
    }
    return true;
}

bool ReadColors(QELStreamReader& reader, CellAttributes& a, std::string& error)
{
    unsigned int count = 0;
    if (!reader.ReadUInt(count, "the colour count") || count > reader.Remaining() / 4)
    {
        error = "attributes: the colour count is larger than the section";
        return false;
    }
    a.colors.resize(count);
    for (std::uint32_t& rgba : a.colors)
    {
        unsigned int value = 0;
        if (!reader.ReadUInt(value, "a colour"))
        {
            error = "attributes: the colours are cut short";
            return false;
        }
        if (&rgba != a.colors.data() && value <= (&rgba)[-1])
        {
            error = "attributes: the colours are not strictly ascending";
            return false;
        }
        rgba = value;
    }
    return true;
}

bool ReadList(QELStreamReader& reader, std::size_t expected, std::size_t list, CellAttributes& a,
              std::string& error)
{
    unsigned int count = 0;
    const unsigned char* bytes = nullptr;
    if (!reader.ReadUInt(count, "a list's cell count") || count != expected ||
        !reader.Borrow(bytes, 8 * static_cast<std::size_t>(count), "a list's cells"))
    {
        error = "attributes: list " + std::to_string(list) + " does not hold one entry per cell (" +
                std::to_string(expected) + ")";
        return false;
    }
    std::vector<std::uint32_t>& parts = a.partOf[list];
    std::vector<std::uint32_t>& colors = a.colorOf[list];
    parts.resize(count);
    colors.resize(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        std::uint32_t pair[2];
        for (int j = 0; j < 2; ++j)
        {
            const unsigned char* b = bytes + 8 * i + 4 * static_cast<std::size_t>(j);
            pair[j] = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                      (static_cast<std::uint32_t>(b[2]) << 16) |
                      (static_cast<std::uint32_t>(b[3]) << 24);
        }
        if (pair[0] > a.parts.size() || pair[1] > a.colors.size())
        {
            error = "attributes: cell " + std::to_string(i) + " of list " + std::to_string(list) +
                    " names a part or colour the tables do not have";
            return false;
        }
        parts[i] = pair[0];
        colors[i] = pair[1];
    }
    return true;
}

} // namespace

std::size_t TreeFinestCells(const TreeSection& tree)
{
    if (tree.nbLevels == 0 || tree.levels.size() < tree.nbLevels)
    {
        return 0;
    }
    std::size_t cells = 0;
    for (const unsigned char byte : tree.levels[tree.nbLevels - 1].bytes)
    {
        cells += std::bitset<8>(byte).count();
    }
    return cells;
}

std::vector<unsigned char> EncodeAttributes(const CellAttributes& a)
{
    std::vector<unsigned char> out(kTag, kTag + 4);
    PutU32(out, kVersion);
    PutU32(out, static_cast<std::uint32_t>(a.parts.size()));
    for (const CellPart& part : a.parts)
    {
        PutText(out, part.path);
        PutText(out, part.name);
        out.push_back(part.hasColor ? 1 : 0);
        PutU32(out, part.rgba);
    }
    PutU32(out, static_cast<std::uint32_t>(a.colors.size()));
    for (const std::uint32_t rgba : a.colors)
    {
        PutU32(out, rgba);
    }
    PutU32(out, static_cast<std::uint32_t>(a.partOf.size()));
    for (std::size_t list = 0; list < a.partOf.size(); ++list)
    {
        PutU32(out, static_cast<std::uint32_t>(a.partOf[list].size()));
        for (std::size_t i = 0; i < a.partOf[list].size(); ++i)
        {
            PutU32(out, a.partOf[list][i]);
            PutU32(out, a.colorOf[list][i]);
        }
    }
    return out;
}

bool DecodeAttributes(const unsigned char* data, std::size_t size, const TreeSection& tree,
                      CellAttributes& attributes, std::string& error)
{
    QELStreamReader reader(data, size);
    unsigned char tag[4] = {};
    unsigned int version = 0;
    attributes = CellAttributes();
    if (!reader.ReadBytes(tag, sizeof tag, "the attributes' tag") ||
        std::memcmp(tag, kTag, sizeof tag) != 0)
    {
        error = "attributes: not an attribute section (no QVXA tag)";
        return false;
    }
    if (!reader.ReadUInt(version, "the attributes' version") || version != kVersion)
    {
        error = reader.Failed() ? std::string("attributes: ") + reader.Error()
                                : "attributes: version " + std::to_string(version) +
                                      " is not one this tool reads (1)";
        return false;
    }
    CellAttributes a;
    unsigned int lists = 0;
    if (!ReadParts(reader, a, error) || !ReadColors(reader, a, error))
    {
        return false;
    }
    if (!reader.ReadUInt(lists, "the list count") || lists != tree.levels.size() + 1)
    {
        error = "attributes: " + std::to_string(lists) + " lists where the surface has " +
                std::to_string(tree.levels.size()) + " levels and its finest cells";
        return false;
    }
    a.partOf.resize(lists);
    a.colorOf.resize(lists);
    for (std::size_t list = 0; list < lists; ++list)
    {
        const std::size_t expected =
            list < tree.levels.size() ? tree.levels[list].bytes.size() : TreeFinestCells(tree);
        if (!ReadList(reader, expected, list, a, error))
        {
            return false;
        }
    }
    if (reader.Remaining() != 0)
    {
        error = "attributes: bytes follow its last list";
        return false;
    }
    a.present = true;
    attributes = std::move(a);
    return true;
}
