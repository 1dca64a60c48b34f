// Fills the viewer page. The data block is JSON inside a <script> element, so
// every '<' is written as \u003c: a model name cannot close the element.
// Normals go out as their little-endian u16 bytes, the container's own order.
// The template holds two pages: lines between "@if solid" and "@else" (or "@endif")
// are a filled run's alone, lines between "@else" and "@endif" the others', so a run
// without the interior gets the very page it always had. "@if attributes" blocks are the
// same for a run with --attributes: its parts, colours and per-cell indices go into the
// data block, and a run without them gets its page unchanged; "@if clash" blocks likewise
// for a --clash run.
#include "export/HtmlViewer.h"

#include "ViewerPage.h"
#include "clash/ClashReport.h"
#include "result/VoxelResult.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bitset>
#include <vector>

namespace
{

constexpr char kPlaceholder[] = "@VOXEL_DATA@";

std::string ScriptSafe(const std::string& json)
{
    std::string out;
    out.reserve(json.size());
    for (const char c : json)
    {
        if (c == '<')
        {
            out += "\\u003c";
        }
        else
        {
            out += c;
        }
    }
    return out;
}

std::string PackedNormals(const std::vector<unsigned short>& normals)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(2 * normals.size());
    for (const unsigned short n : normals)
    {
        bytes.push_back(static_cast<unsigned char>(n & 0xFFu));
        bytes.push_back(static_cast<unsigned char>(n >> 8));
    }
    return Base64(bytes.data(), bytes.size());
}

struct PageKind
{
    bool solid, attributes, clash;
};

// The template's lines for one page, its marker lines dropped. "@if solid",
// "@if attributes" and "@if clash" nest; "@else" flips the innermost one. A line is kept
// when every condition around it holds.
std::string PageVariant(const std::string& page, PageKind kind)
{
    std::vector<bool> keep;
    std::string out;
    out.reserve(page.size());
    std::size_t from = 0;
    while (from < page.size())
    {
        const std::size_t end = std::min(page.find('\n', from), page.size() - 1);
        const std::string line = page.substr(from, end + 1 - from);
        const std::size_t text = line.find_first_not_of(' ');
        const std::string marker = text == std::string::npos
                                       ? ""
                                       : line.substr(text, line.find_last_not_of(" \n") + 1 - text);
        if (marker == "@if solid" || marker == "@if attributes" || marker == "@if clash")
        {
            keep.push_back(marker == "@if solid"        ? kind.solid
                           : marker == "@if attributes" ? kind.attributes
                                                        : kind.clash);
        }
        else if (marker == "@else" && !keep.empty())
        {
            keep.back() = !keep.back();
        }
        else if (marker == "@endif" && !keep.empty())
        {
            keep.pop_back();
        }
        else if (std::find(keep.begin(), keep.end(), false) == keep.end())
        {
            out += line;
        }
        from = end + 1;
    }
    return out;
}

unsigned int SetBits(const std::vector<unsigned char>& bytes)
{
    unsigned int bits = 0;
    for (const unsigned char byte : bytes)
    {
        bits += static_cast<unsigned int>(std::bitset<8>(byte).count());
    }
    return bits;
}

// The interior as the page draws it: every level's nodes per depth, and the section's
// bytes for the levels the page can draw, those whose surface cells and interior nodes
// down to their depth stay within kViewerCubeCap. The finer levels' bytes would only
// grow the page.
nlohmann::json InteriorData(const VoxelResult& result)
{
    const std::vector<std::vector<unsigned char>>& inside = result.interior.levels;
    nlohmann::json nodes = nlohmann::json::array(), levels = nlohmann::json::array();
    std::size_t boxes = 0;
    bool drawable = true;
    for (std::size_t level = 0; level < inside.size() && level < result.tree.levels.size(); ++level)
    {
        const unsigned int here = SetBits(inside[level]);
        nodes.push_back(here);
        boxes += here;
        drawable = drawable && SetBits(result.tree.levels[level].bytes) + boxes <= kViewerCubeCap;
        if (drawable)
        {
            levels.push_back(Base64(inside[level].data(), inside[level].size()));
        }
    }
    return {{"cells", InteriorCellCount(result.interior)}, {"nodes", nodes}, {"levels", levels}};
}

// Fewest little-endian bytes that hold every index up to `largest`.
std::size_t IndexWidth(std::size_t largest)
{
    return largest < 0x100u ? 1 : largest < 0x10000u ? 2 : 4;
}

std::string PackedIndices(const std::vector<std::uint32_t>& indices, std::size_t width)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(width * indices.size());
    for (const std::uint32_t index : indices)
    {
        for (std::size_t k = 0; k < width; ++k)
        {
            bytes.push_back(static_cast<unsigned char>(index >> (8 * k)));
        }
    }
    return Base64(bytes.data(), bytes.size());
}

// The parts and colours, and for each level the page can draw (no more cells than
// kViewerCubeCap) its cells' part and colour indices: level L's cells are list L + 1.
nlohmann::json AttributeData(const VoxelResult& result)
{
    const CellAttributes& a = result.attributes;
    nlohmann::json parts = nlohmann::json::array(), lists = nlohmann::json::array();
    for (const CellPart& part : a.parts)
    {
        parts.push_back({{"path", part.path},
                         {"name", part.name},
                         {"colour", part.hasColor ? nlohmann::json(part.rgba) : nlohmann::json()}});
    }
    const std::size_t width = IndexWidth(std::max(a.parts.size(), a.colors.size()));
    for (std::size_t L = 0; L < result.tree.levels.size() && L + 1 < a.partOf.size(); ++L)
    {
        if (SetBits(result.tree.levels[L].bytes) > kViewerCubeCap)
        {
            break;
        }
        lists.push_back({{"parts", PackedIndices(a.partOf[L + 1], width)},
                         {"colours", PackedIndices(a.colorOf[L + 1], width)}});
    }
    return {{"parts", parts}, {"colours", a.colors}, {"width", width}, {"levels", lists}};
}

// The parts (node path, path of names, name, number among the cells' parts), the pairs
// (a, b, overlap cells, contact cells) largest first, and beside them the shared cells
// where the run kept them, each pair's overlap and contact nodes in base64 and their
// count, null for a pair that did not fit the cap.
nlohmann::json ClashData(const ClashReport& report)
{
    nlohmann::json parts = nlohmann::json::array(), pairs = nlohmann::json::array(),
                   cells = nlohmann::json::array();
    for (std::size_t i = 0; i < report.parts.size(); ++i)
    {
        const bool named = i < report.names.size();
        parts.push_back({report.parts[i], named ? report.names[i].path : "",
                         named ? report.names[i].name : "",
                         i < report.cellParts.size() ? report.cellParts[i] : 0u});
    }
    for (const ClashPair& pair : report.pairs)
    {
        pairs.push_back({pair.a, pair.b, pair.overlapCells, pair.contactCells});
    }
    for (const ClashCells& shared : report.cells)
    {
        cells.push_back(shared.nodes == 0
                            ? nlohmann::json()
                            : nlohmann::json{Base64(shared.overlap.data(), shared.overlap.size()),
                                             Base64(shared.contact.data(), shared.contact.size()),
                                             shared.nodes});
    }
    return {{"parts", parts},
            {"pairsChecked", report.pairsChecked},
            {"cellVolume", report.cellVolume},
            {"pairs", pairs},
            {"cells", cells}};
}

} // namespace

std::string Base64(const unsigned char* bytes, std::size_t size)
{
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3)
    {
        const std::size_t left = size - i;
        const unsigned int word = (static_cast<unsigned int>(bytes[i]) << 16) |
                                  (left > 1 ? static_cast<unsigned int>(bytes[i + 1]) << 8 : 0u) |
                                  (left > 2 ? static_cast<unsigned int>(bytes[i + 2]) : 0u);
        out += kDigits[(word >> 18) & 63u];
        out += kDigits[(word >> 12) & 63u];
        out += left > 1 ? kDigits[(word >> 6) & 63u] : '=';
        out += left > 2 ? kDigits[word & 63u] : '=';
    }
    return out;
}

namespace
{

// The input's file name without its folders (a merge's names each), so that a page
// that is shared does not tell where the model lay.
std::string FileNamesOnly(const std::string& inputName)
{
    static const std::string kJoin = " + ";
    std::string names;
    std::size_t from = 0;
    while (from <= inputName.size())
    {
        const std::size_t join = inputName.find(kJoin, from);
        const std::string part =
            inputName.substr(from, join == std::string::npos ? std::string::npos : join - from);
        const std::size_t slash = part.find_last_of('/');
        names += (names.empty() ? "" : kJoin) +
                 (slash == std::string::npos ? part : part.substr(slash + 1));
        if (join == std::string::npos)
        {
            break;
        }
        from = join + kJoin.size();
    }
    return names;
}

} // namespace

std::string FormatHtmlViewer(const VoxelResult& result, UpAxis up, const ClashReport* clash)
{
    const TreeSection& tree = result.tree;
    nlohmann::json data;
    data["name"] = FileNamesOnly(result.inputName);
    data["up"] = up == UpAxis::kY ? "y" : "z";
    data["center"] = {tree.center.x, tree.center.y, tree.center.z};
    data["halfSize"] = tree.halfSize;
    data["sizeInMM"] = result.sizeInMM;
    data["triangles"] = result.triangles;
    data["cap"] = kViewerCubeCap;
    data["levels"] = nlohmann::json::array();
    for (const VoxelLevelData& level : tree.levels)
    {
        data["levels"].push_back({{"bytes", Base64(level.bytes.data(), level.bytes.size())},
                                  {"normals", PackedNormals(level.normals)}});
    }
    const bool solid = result.interior.present;
    if (solid)
    {
        data["interior"] = InteriorData(result);
    }
    const bool attributes = result.attributes.present;
    if (attributes)
    {
        data["attributes"] = AttributeData(result);
    }
    if (clash != nullptr)
    {
        data["clash"] = ClashData(*clash);
    }
    // Replacement, not a JSON error, for a name that is not valid UTF-8.
    const std::string json =
        ScriptSafe(data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));

    const std::string page =
        PageVariant(std::string(reinterpret_cast<const char*>(kViewerPage), sizeof kViewerPage - 1),
                    PageKind{solid, attributes, clash != nullptr});
    const std::size_t at = page.find(kPlaceholder);
    return page.substr(0, at) + json + page.substr(at + sizeof kPlaceholder - 1);
}
