// The attribute section's bytes: little-endian, written whole; the reader checks the tag,
// the version, every count against the bytes left and the surface, and every index
// against its table, so a damaged section is one clear error.
#include "result/AttributeSection.h"

#include "result/AttributeKeys.h"
#include "result/LittleEndian.h"
#include "result/VoxelResult.h"

#include "QELHXBContainer.h"
#include "QELStreamer.h"

#include <bitset>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
constexpr unsigned char kTag[4] = {'Q', 'V', 'X', 'A'};
constexpr unsigned char kKeysTag[4] = {'Q', 'V', 'X', 'K'};
constexpr unsigned int kVersion = 1;
constexpr unsigned int kMaxText = 65536;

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

void PutParts(std::vector<unsigned char>& out, const std::vector<CellPart>& parts)
{
    PutU32(out, static_cast<std::uint32_t>(parts.size()));
    for (const CellPart& part : parts)
    {
        PutText(out, part.path);
        PutText(out, part.name);
        out.push_back(part.hasColor ? 1 : 0);
        PutU32(out, part.rgba);
    }
}

bool ReadParts(QELStreamReader& reader, std::vector<CellPart>& parts, std::string& error)
{
    unsigned int count = 0;
    // The smallest part takes 13 bytes.
    if (!reader.ReadUInt(count, "the part count") || count > reader.Remaining() / 13)
    {
        error = "attributes: the part count is larger than the section";
        return false;
    }
    parts.resize(count);
    for (CellPart& part : parts)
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
            pair[j] = GetU32(bytes + 8 * i + 4 * static_cast<std::size_t>(j));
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

// Each of the `lists` lists, the tree's levels and then its finest cells, read by
// read(list, expected cells); then the section's end. `what` starts the message.
template <class ReadOne>
bool ReadLists(QELStreamReader& reader, const TreeSection& tree, std::size_t lists,
               const char* what, ReadOne read, std::string& error)
{
    for (std::size_t list = 0; list < lists; ++list)
    {
        const std::size_t expected =
            list < tree.levels.size() ? tree.levels[list].bytes.size() : TreeFinestCells(tree);
        if (!read(list, expected))
        {
            return false;
        }
    }
    if (reader.Remaining() != 0)
    {
        error = std::string(what) + ": bytes follow its last list";
        return false;
    }
    return true;
}

// A cell's key: weight, model, triangle, part, colour flag and colour (21 bytes).
bool ReadKey(const unsigned char* b, const AttributeKeys& keys, CellKey& key)
{
    std::uint32_t v[5];
    for (int j = 0; j < 5; ++j)
    {
        v[j] = GetU32(b + 4 * static_cast<std::size_t>(j) + (j == 4 ? 1u : 0u));
    }
    std::memcpy(&key.weight, &v[0], 4);
    key.model = v[1];
    key.triangle = v[2];
    key.part = v[3];
    key.hasColor = b[16] != 0;
    key.rgba = v[4];
    return b[16] <= 1 && (key.triangle == 0 || key.model < keys.models.size()) &&
           (key.triangle == 0 || key.part <= keys.models[key.model].size()) &&
           std::isfinite(key.weight);
}

// List `list` of the keys, `expected` cells long.
bool ReadKeyList(QELStreamReader& reader, std::size_t expected, std::size_t list, AttributeKeys& k,
                 std::string& error)
{
    unsigned int count = 0;
    const unsigned char* bytes = nullptr;
    if (!reader.ReadUInt(count, "a list's cell count") || count != expected ||
        !reader.Borrow(bytes, 21 * static_cast<std::size_t>(count), "a list's cells"))
    {
        error = "attribute keys: list " + std::to_string(list) + " does not hold one key per cell";
        return false;
    }
    k.lists[list].resize(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        if (!ReadKey(bytes + 21 * i, k, k.lists[list][i]))
        {
            error = "attribute keys: cell " + std::to_string(i) + " of list " +
                    std::to_string(list) + " is damaged";
            return false;
        }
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
    PutParts(out, a.parts);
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
    attributes = CellAttributes();
    if (!ReadSectionHeader(reader, kTag, "attributes", "not an attribute section (no QVXA tag)",
                           "the attributes' version", error))
    {
        return false;
    }
    CellAttributes a;
    unsigned int lists = 0;
    if (!ReadParts(reader, a.parts, error) || !ReadColors(reader, a, error))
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
    const auto readList = [&](std::size_t list, std::size_t expected)
    { return ReadList(reader, expected, list, a, error); };
    if (!ReadLists(reader, tree, lists, "attributes", readList, error))
    {
        return false;
    }
    a.present = true;
    attributes = std::move(a);
    return true;
}

std::vector<unsigned char> EncodeAttributeKeys(const AttributeKeys& keys)
{
    std::vector<unsigned char> out(kKeysTag, kKeysTag + 4);
    PutU32(out, kVersion);
    PutU32(out, static_cast<std::uint32_t>(keys.models.size()));
    for (const std::vector<CellPart>& parts : keys.models)
    {
        PutParts(out, parts);
    }
    PutU32(out, static_cast<std::uint32_t>(keys.lists.size()));
    for (const std::vector<CellKey>& list : keys.lists)
    {
        PutU32(out, static_cast<std::uint32_t>(list.size()));
        for (const CellKey& key : list)
        {
            std::uint32_t weight = 0;
            std::memcpy(&weight, &key.weight, 4);
            for (const std::uint32_t v : {weight, key.model, key.triangle, key.part})
            {
                PutU32(out, v);
            }
            out.push_back(key.hasColor ? 1 : 0);
            PutU32(out, key.rgba);
        }
    }
    return out;
}

bool DecodeAttributeKeys(const unsigned char* data, std::size_t size, const TreeSection& tree,
                         AttributeKeys& keys, std::string& error)
{
    QELStreamReader reader(data, size);
    keys = AttributeKeys();
    AttributeKeys k;
    unsigned int models = 0;
    if (!ReadSectionHeader(reader, kKeysTag, "attribute keys", "not its section (no QVXK tag)",
                           "the version", error))
    {
        return false;
    }
    if (!reader.ReadUInt(models, "the model count") || models > reader.Remaining() / 4)
    {
        error = "attribute keys: the model count is larger than the section";
        return false;
    }
    k.models.resize(models);
    for (std::vector<CellPart>& parts : k.models)
    {
        if (!ReadParts(reader, parts, error))
        {
            return false;
        }
    }
    unsigned int lists = 0;
    if (!reader.ReadUInt(lists, "the list count") || lists != tree.levels.size() + 1)
    {
        error = "attribute keys: the lists do not match the surface's levels";
        return false;
    }
    k.lists.resize(lists);
    const auto readList = [&](std::size_t list, std::size_t expected)
    { return ReadKeyList(reader, expected, list, k, error); };
    if (!ReadLists(reader, tree, lists, "attribute keys", readList, error))
    {
        return false;
    }
    k.present = true;
    keys = std::move(k);
    return true;
}

namespace
{
void StoreChild(const char* name, const std::vector<unsigned char>& bytes, QELHXBContainer& root)
{
    QELHXBContainer* child = root.CreateChildContainer(name);
    if (child == nullptr)
    {
        throw std::bad_alloc();
    }
    child->GetStreamer()->WriteBytes(bytes.data(), bytes.size());
    if (child->GetStreamer()->IsFailed())
    {
        throw std::bad_alloc();
    }
}
} // namespace

void StoreAttributeSections(const CellAttributes& attributes, const AttributeKeys* keys,
                            QELHXBContainer& root)
{
    StoreChild(kAttributeContainerName, EncodeAttributes(attributes), root);
    if (keys != nullptr)
    {
        StoreChild(kAttributeKeysContainerName, EncodeAttributeKeys(*keys), root);
    }
}
