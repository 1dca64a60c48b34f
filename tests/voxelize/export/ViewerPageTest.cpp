// The viewer page as voxelize fills it, read back without a browser: base64
// against the RFC 4648 vectors, the data block parsed as JSON and decoded to
// the very bytes and normals of the levels it was made from, a filled run's
// interior decoded as the page decodes it to the cells known to be inside, and
// a run with attributes decoded as the page decodes its indices to the dump's attribute
// section, and every page's script (with and without clashes) parsed by node where it is
// installed.
#include "../fill/SurfaceFromCells.h"
#include "ToolTestSupport.h"
#include "clash/ClashReport.h"
#include "export/DumpWriter.h"
#include "export/HtmlViewer.h"
#include "fill/InteriorFill.h"
#include "result/VoxelResult.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <sstream>

namespace
{

using tooltest::FromBase64;

TEST(ViewerPage, Base64MatchesTheStandardVectors)
{
    const struct
    {
        const char* plain;
        const char* encoded;
    } kCases[] = {{"", ""},
                  {"f", "Zg=="},
                  {"fo", "Zm8="},
                  {"foo", "Zm9v"},
                  {"foob", "Zm9vYg=="},
                  {"fooba", "Zm9vYmE="},
                  {"foobar", "Zm9vYmFy"},
                  {"\xff\xfe\x80", "//6A"}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(Base64(reinterpret_cast<const unsigned char*>(c.plain), std::strlen(c.plain)),
                  c.encoded);
    }
}

// The JSON between the data element's tags.
nlohmann::json DataBlock(const std::string& page)
{
    const std::string open = "<script id=\"voxel-data\" type=\"application/json\">";
    const std::size_t from = page.find(open);
    const std::size_t to = page.find("</script>", from);
    EXPECT_NE(from, std::string::npos);
    EXPECT_NE(to, std::string::npos);
    if (from == std::string::npos || to == std::string::npos)
    {
        return nlohmann::json();
    }
    return nlohmann::json::parse(page.substr(from + open.size(), to - from - open.size()));
}

TEST(ViewerPage, NamesTheInputWithoutItsFolders)
{
    const struct
    {
        const char* recorded;
        const char* shown;
    } cases[] = {
        {"/home/someone/secret/part.stl", "part.stl"},
        {"part.stl", "part.stl"},
        {"../a/b.obj + /c/d.stl", "b.obj + d.stl"},
        {"built-in sample (pipe bracket)", "built-in sample (pipe bracket)"},
    };
    for (const auto& c : cases)
    {
        VoxelResult r;
        r.inputName = c.recorded;
        const std::string page = FormatHtmlViewer(r, UpAxis::kZ);
        EXPECT_EQ(DataBlock(page)["name"], c.shown);
        EXPECT_EQ(page.find("secret"), std::string::npos);
    }
}

TEST(ViewerPage, EmbedsTheLevelsAsTheContainerHoldsThem)
{
    VoxelResult r;
    r.inputName = "a</script><b>.stl"; // must not end the data element early
    r.triangles = 12;
    r.sizeInMM = 2.0f;
    r.tree.nbLevels = 2;
    r.tree.center = QELMathPointf(1.0f, 2.0f, 3.0f);
    r.tree.halfSize = 4.0f;
    r.tree.levels = {VoxelLevelData{{0x81}, {0x7f00}},
                     VoxelLevelData{{0x01, 0x80}, {0x007f, 0x8101}}};
    for (const UpAxis up : {UpAxis::kZ, UpAxis::kY})
    {
        const std::string page = FormatHtmlViewer(r, up);
        EXPECT_EQ(page.find("@VOXEL_DATA@"), std::string::npos);
        EXPECT_EQ(page.find("a</script>"), std::string::npos);
        EXPECT_EQ(page.find("<b>"), std::string::npos); // every '<' of the name escaped
        const nlohmann::json data = DataBlock(page);
        ASSERT_TRUE(data.is_object());
        EXPECT_EQ(data["name"], "script><b>.stl"); // the file's name, after the last '/'
        EXPECT_EQ(data["up"], up == UpAxis::kY ? "y" : "z");
        EXPECT_EQ(data["halfSize"], 4.0);
        EXPECT_EQ(data["center"], nlohmann::json({1.0, 2.0, 3.0}));
        EXPECT_EQ(data["cap"], kViewerCubeCap);
        ASSERT_EQ(data["levels"].size(), r.tree.levels.size());
        for (std::size_t L = 0; L < r.tree.levels.size(); ++L)
        {
            SCOPED_TRACE("level " + std::to_string(L));
            EXPECT_EQ(FromBase64(data["levels"][L]["bytes"]), r.tree.levels[L].bytes);
            const std::vector<unsigned char> packed = FromBase64(data["levels"][L]["normals"]);
            ASSERT_EQ(packed.size(), 2 * r.tree.levels[L].normals.size());
            for (std::size_t i = 0; i < r.tree.levels[L].normals.size(); ++i)
            {
                EXPECT_EQ(packed[2 * i] | packed[2 * i + 1] << 8, r.tree.levels[L].normals[i])
                    << "normals go out low byte first";
            }
        }
    }
}

// --- a filled run's page ---

using filltest::Cell;
using namespace tooltest;

// The cells of a grid 2^levels wide where `where` holds.
std::set<Cell> CellsWhere(int levels, const std::function<bool(const Cell&)>& where)
{
    std::set<Cell> cells;
    const std::uint32_t side = 1u << levels;
    for (std::uint32_t i = 0; i < side * side * side; ++i)
    {
        const Cell c = {i % side, i / side % side, i / side / side};
        if (where(c))
        {
            cells.insert(c);
        }
    }
    return cells;
}

// The cube of `side` cells from `lo`.
bool InBox(const Cell& c, const Cell& lo, std::uint32_t side)
{
    for (int a = 0; a < 3; ++a)
    {
        if (c[a] < lo[a] || c[a] >= lo[a] + side)
        {
            return false;
        }
    }
    return true;
}

bool InBox(const Cell& c, std::uint32_t lo, std::uint32_t hi)
{
    return InBox(c, {lo, lo, lo}, hi + 1 - lo);
}

// The faces of the cube [lo, hi]^3 of cells.
bool OnBoxShell(const Cell& c, std::uint32_t lo, std::uint32_t hi)
{
    return InBox(c, lo, hi) && !InBox(c, lo + 1, hi - 1);
}

// The page's way of reading the interior: each level's parents from the occupancy
// bytes, each interior bit a node of the next depth, expanded here to finest cells.
std::set<Cell> PageInterior(const nlohmann::json& data, int n)
{
    std::vector<Cell> parents = {{0, 0, 0}};
    std::set<Cell> cells;
    for (std::size_t L = 0; L < data["levels"].size(); ++L)
    {
        const std::vector<unsigned char> bytes = FromBase64(data["levels"][L]["bytes"]);
        const std::vector<unsigned char> inside = L < data["interior"]["levels"].size()
                                                      ? FromBase64(data["interior"]["levels"][L])
                                                      : std::vector<unsigned char>();
        std::vector<Cell> children;
        for (std::size_t i = 0; i < bytes.size() && i < parents.size(); ++i)
        {
            for (unsigned int k = 0; k < 8; ++k)
            {
                const Cell c = {2 * parents[i][0] + (k & 1u), 2 * parents[i][1] + ((k >> 1) & 1u),
                                2 * parents[i][2] + ((k >> 2) & 1u)};
                if (((bytes[i] >> k) & 1u) != 0)
                {
                    children.push_back(c);
                }
                else if (i < inside.size() && ((inside[i] >> k) & 1u) != 0)
                {
                    const std::uint32_t side = 1u << (n - static_cast<int>(L) - 1);
                    const Cell lo = {c[0] * side, c[1] * side, c[2] * side};
                    const std::set<Cell> box =
                        CellsWhere(n, [&](const Cell& f) { return InBox(f, lo, side); });
                    cells.insert(box.begin(), box.end());
                }
            }
        }
        parents = std::move(children);
    }
    return cells;
}

TEST(ViewerPage, AFilledRunsPageCarriesItsInteriorAsNodes)
{
    const struct
    {
        const char* name;
        int levels;
        std::function<bool(const Cell&)> surface;
        std::function<bool(const Cell&)> inside; // of the cells off the surface
    } cases[] = {
        {"filled_cube", 4, [](const Cell& c) { return OnBoxShell(c, 2, 13); },
         [](const Cell& c) { return InBox(c, 3, 12); }},
        {"nested_shells", 5,
         [](const Cell& c) { return OnBoxShell(c, 1, 30) || OnBoxShell(c, 9, 20); },
         [](const Cell& c) { return InBox(c, 2, 29); }},
        {"open_shell", 4,
         [](const Cell& c)
         { return OnBoxShell(c, 2, 13) && !(c[0] == 2 && c[1] == 7 && c[2] == 8); },
         [](const Cell&) { return false; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::set<Cell> surface = CellsWhere(c.levels, c.surface);
        const std::set<Cell> inside = CellsWhere(c.levels, [&](const Cell& cell)
                                                 { return !c.surface(cell) && c.inside(cell); });
        VoxelResult r;
        r.inputName = "a</script><b>.stl";
        r.tree = filltest::SurfaceFromCells(surface, c.levels);
        r.interior = FillInterior(r.tree);
        const std::string page = FormatHtmlViewer(r, UpAxis::kZ);
        EXPECT_EQ(page.find("<b>"), std::string::npos) << "the name's '<' escaped";
        EXPECT_EQ(page.find("\n@"), std::string::npos) << "a template marker left in the page";
        EXPECT_NE(page.find("id=\"cut0\""), std::string::npos) << "no cut controls";
        const nlohmann::json data = DataBlock(page);
        ASSERT_TRUE(data["interior"].is_object());
        EXPECT_EQ(data["interior"]["cells"].get<double>(), static_cast<double>(inside.size()));
        std::uint64_t nodes = 0;
        for (const auto& count : data["interior"]["nodes"])
        {
            nodes += count.get<std::uint64_t>();
        }
        EXPECT_EQ(nodes, InteriorNodeCount(r.interior));
        // Small trees: every level is drawable, so the page holds the whole interior.
        EXPECT_EQ(data["interior"]["levels"].size(), r.tree.levels.size());
        EXPECT_TRUE(PageInterior(data, c.levels) == inside)
            << "the page's boxes are not the interior's cells";
    }
}

// --- a run with attributes ---

// The dump's attribute lists: per list, one (part, colour) pair per cell.
std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> DumpLists(const std::string& dump)
{
    std::istringstream in(dump.substr(std::min(dump.find("\nattributes "), dump.size())));
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> lists;
    std::string line;
    while (std::getline(in, line) && line != "end attributes")
    {
        std::istringstream words(line);
        std::string tag;
        std::size_t list = 0, count = 0;
        if (words >> tag >> list >> count && tag == "cells")
        {
            lists.emplace_back(count);
            for (auto& cell : lists.back())
            {
                in >> cell.first >> cell.second;
            }
        }
    }
    return lists;
}

// The page's reading of one index list: `width` little-endian bytes per cell.
std::vector<std::uint32_t> PageIndices(const nlohmann::json& text, std::size_t width)
{
    const std::vector<unsigned char> bytes = FromBase64(text);
    std::vector<std::uint32_t> out(bytes.size() / width);
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        for (std::size_t k = width; k-- > 0;)
        {
            out[i] = out[i] * 256u + bytes[width * i + k];
        }
    }
    return out;
}

// Two levels (2 nodes, then 2 finest cells) whose cells take parts and colours, with
// `parts` parts, so that the indices need one byte, two or four.
VoxelResult AttributedResult(std::uint32_t parts)
{
    VoxelResult r;
    r.inputName = "a.step";
    r.tree.levels = {VoxelLevelData{{0x81}, {0x7f00}},
                     VoxelLevelData{{0x01, 0x80}, {0x007f, 0x8101}}};
    CellAttributes& a = r.attributes;
    a.present = true;
    for (std::uint32_t i = 0; i < parts; ++i)
    {
        a.parts.push_back({"a.step/asm</script>/p" + std::to_string(i), "p<" + std::to_string(i),
                           i % 2 == 0, 0xFF0000FFu + i});
    }
    a.colors = {0x0000FFFFu, 0xFF0000FFu};
    a.partOf = {{parts}, {1, parts}, {0, parts - 1}};
    a.colorOf = {{1}, {2, 0}, {0, 1}};
    return r;
}

TEST(ViewerPage, ARunWithAttributesCarriesItsPartsAndEachLevelsCells)
{
    const struct
    {
        std::uint32_t parts;
        std::size_t width;
    } kCases[] = {{2, 1}, {255, 1}, {256, 2}, {70000, 4}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(std::to_string(c.parts) + " parts");
        const VoxelResult r = AttributedResult(c.parts);
        const std::string page = FormatHtmlViewer(r, UpAxis::kZ);
        EXPECT_EQ(page.find("</script>/p"), std::string::npos) << "a part's name ends the data";
        EXPECT_EQ(page.find("\n@"), std::string::npos) << "a template marker left in the page";
        EXPECT_NE(page.find("id=\"colourBy\""), std::string::npos);
        const nlohmann::json a = DataBlock(page)["attributes"];
        ASSERT_EQ(a["width"], c.width);
        ASSERT_EQ(a["parts"].size(), c.parts);
        EXPECT_EQ(a["parts"][1]["path"], r.attributes.parts[1].path);
        EXPECT_EQ(a["parts"][1]["name"], r.attributes.parts[1].name);
        EXPECT_TRUE(a["parts"][1]["colour"].is_null());
        EXPECT_EQ(a["parts"][0]["colour"], r.attributes.parts[0].rgba);
        EXPECT_EQ(a["colours"], nlohmann::json(r.attributes.colors));
        // Level L's cells are the dump's list L + 1, in the same order.
        const auto lists = DumpLists(FormatDump(r));
        ASSERT_EQ(lists.size(), r.tree.levels.size() + 1);
        ASSERT_EQ(a["levels"].size(), r.tree.levels.size());
        for (std::size_t L = 0; L < r.tree.levels.size(); ++L)
        {
            const std::vector<std::uint32_t> parts = PageIndices(a["levels"][L]["parts"], c.width);
            const std::vector<std::uint32_t> colours =
                PageIndices(a["levels"][L]["colours"], c.width);
            ASSERT_EQ(parts.size(), lists[L + 1].size());
            ASSERT_EQ(colours.size(), lists[L + 1].size());
            for (std::size_t i = 0; i < parts.size(); ++i)
            {
                EXPECT_EQ(parts[i], lists[L + 1][i].first) << "level " << L << " cell " << i;
                EXPECT_EQ(colours[i], lists[L + 1][i].second) << "level " << L << " cell " << i;
            }
        }
    }
    EXPECT_EQ(FormatHtmlViewer(VoxelResult(), UpAxis::kZ).find("colourBy"), std::string::npos)
        << "a run without attributes got their controls";
}

// FNV-1a, 64 bits: a fingerprint that is the same on every platform.
std::uint64_t Fingerprint(const std::string& bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes)
    {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash;
}

// The plain page for the one-level result below, as it was before filled runs had a page
// of their own: a change to a byte of it is a change to every page without the interior.
constexpr std::size_t kPlainPageSize = 20891;
constexpr std::uint64_t kPlainPageFingerprint = 6729314885699677338ull;

TEST(ViewerPage, ARunWithoutTheInteriorGetsThePlainPage)
{
    VoxelResult r;
    r.inputName = "part.stl";
    r.tree.levels = {VoxelLevelData{{0x81}, {0x7f00}}};
    const std::string page = FormatHtmlViewer(r, UpAxis::kZ);
    EXPECT_FALSE(DataBlock(page).contains("interior"));
    EXPECT_EQ(page.find("cut0"), std::string::npos);
    EXPECT_EQ(page.find("\n@"), std::string::npos) << "a template marker left in the page";
    EXPECT_EQ(page.size(), kPlainPageSize);
    EXPECT_EQ(Fingerprint(page), kPlainPageFingerprint) << "the plain page's bytes changed";
}

// The page's script, as node reads it without running it.
std::string PageScript(const std::string& page)
{
    const std::size_t at = page.rfind("<script>");
    const std::size_t end = page.rfind("</script>");
    return at == std::string::npos || end < at ? "" : page.substr(at + 8, end - at - 8);
}

TEST(ViewerPage, EveryPagesScriptParses)
{
    if (std::strlen(QELVIZ_NODE) == 0)
    {
        GTEST_SKIP() << "node is not installed, so the page's script is not parsed";
    }
    VoxelResult filled, attributed = AttributedResult(3);
    filled.interior.present = true;
    VoxelResult both = attributed;
    both.interior.present = true;
    ClashReport made;
    made.present = true;
    const ClashReport* clash = &made;
    for (const ClashReport* report : {static_cast<const ClashReport*>(nullptr), clash})
    {
        for (const VoxelResult& r : {VoxelResult(), filled, attributed, both})
        {
            SCOPED_TRACE(std::string(r.interior.present ? "filled" : "plain") +
                         (r.attributes.present ? ", attributes" : "") +
                         (report != nullptr ? ", clash" : ""));
            ScratchDir dir;
            WriteText(dir / "page.js", PageScript(FormatHtmlViewer(r, UpAxis::kZ, report)));
            const ToolRun node = RunVoxelize({"--check", "page.js"}, dir.Path(), QELVIZ_NODE);
            EXPECT_EQ(node.status, 0) << node.err;
        }
    }
}

} // namespace
