// The viewer page as voxelize fills it, read back without a browser: base64
// against the RFC 4648 vectors, and the data block parsed as JSON and decoded
// to the very bytes and normals of the levels it was made from.
#include "export/HtmlViewer.h"
#include "result/VoxelResult.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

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

std::vector<unsigned char> FromBase64(const std::string& text)
{
    static const std::string kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> out;
    unsigned int word = 0;
    int bits = 0;
    for (const char c : text)
    {
        const std::size_t digit = kDigits.find(c);
        if (digit == std::string::npos)
        {
            break;
        }
        word = (word << 6) | static_cast<unsigned int>(digit);
        bits += 6;
        if (bits >= 8)
        {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((word >> bits) & 0xFFu));
        }
    }
    return out;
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

} // namespace
