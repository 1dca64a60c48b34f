// The attribute section's bytes: the worked example of docs/formats.md, every truncated
// prefix refused, and a table of damaged or inconsistent sections the reader refuses.
#include "result/AttributeSection.h"
#include "result/AttributeKeys.h"
#include "result/VoxelResult.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// One level: the root, with surface in octants 0 and 1 (two finest cells).
TreeSection ExampleSurface()
{
    // The two set bits of 0x03 are the finest cells, in octant order. With one level the
    // attributes need two lists, one entry for the root and then two for these cells; the decoder
    // checks the section's lists against this tree.
    TreeSection tree;
    tree.nbLevels = 1;
    tree.levels.resize(1);
    tree.levels[0].bytes = {0x03};
    return tree;
}

// One red part; the root and the first cell red, the second blue.
CellAttributes ExampleAttributes()
{
    CellAttributes a;
    a.present = true;
    a.parts = {CellPart{"asm/bolt", "bolt", true, 0xFF0000FFu}};
    // Strictly ascending, as the decoder demands: blue 0x0000FFFF comes before red 0xFF0000FF,
    // although red is the first cell's colour.
    a.colors = {0x0000FFFFu, 0xFF0000FFu};
    // Entries count from 1: part 1 is parts[0], and colour 2 in the lists below is colors[1], the
    // red.
    a.partOf = {{1}, {1, 1}};
    a.colorOf = {{2}, {2, 1}};
    return a;
}

const std::vector<unsigned char> kExample = {
    0x51, 0x56, 0x58, 0x41, 0x01, 0x00, 0x00, 0x00,                         // "QVXA", version 1
    0x01, 0x00, 0x00, 0x00,                                                 // one part
    0x08, 0x00, 0x00, 0x00, 'a',  's',  'm',  '/',  'b',  'o',  'l',  't',  // its path
    0x04, 0x00, 0x00, 0x00, 'b',  'o',  'l',  't',                          // its name
    0x01, 0xFF, 0x00, 0x00, 0xFF,                                           // coloured, red
    0x02, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, // blue, red
    0x02, 0x00, 0x00, 0x00,                                                 // two lists
    0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, // the root
    0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, // finest cells
    0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};

TEST(AttributeSection, EncodesTheWorkedExampleAndReadsItBack)
{
    EXPECT_EQ(EncodeAttributes(ExampleAttributes()), kExample);
    CellAttributes back;
    std::string error;
    ASSERT_TRUE(DecodeAttributes(kExample.data(), kExample.size(), ExampleSurface(), back, error))
        << error;
    const CellAttributes a = ExampleAttributes();
    EXPECT_TRUE(back.present);
    EXPECT_EQ(back.parts[0].path, "asm/bolt");
    EXPECT_EQ(back.parts[0].name, "bolt");
    EXPECT_EQ(back.parts[0].rgba, 0xFF0000FFu);
    EXPECT_EQ(back.colors, a.colors);
    EXPECT_EQ(back.partOf, a.partOf);
    EXPECT_EQ(back.colorOf, a.colorOf);
    std::uint32_t rgba = 0;
    // List 1, entry 1: colorOf[1][1] is 1, which names colors[0], the blue.
    EXPECT_TRUE(back.Color(1, 1, rgba));
    EXPECT_EQ(rgba, 0x0000FFFFu) << "the second finest cell is blue";
    EXPECT_EQ(ColoredFinestCells(back), 2u);
}

TEST(AttributeSection, EveryTruncatedPrefixIsRefused)
{
    // The full array stays in memory and only the length passed shrinks, so the decoder has to go
    // by `keep`.
    for (std::size_t keep = 0; keep < kExample.size(); ++keep)
    {
        CellAttributes back;
        std::string error;
        EXPECT_FALSE(DecodeAttributes(kExample.data(), keep, ExampleSurface(), back, error))
            << "prefix of " << keep << " bytes";
        EXPECT_FALSE(back.present);
    }
}

TEST(AttributeSection, RefusesWhatDoesNotFitItsSurface)
{
    struct Case
    {
        const char* name;
        std::size_t offset; // byte changed
        unsigned char value;
        const char* error;
    };
    // The offsets count into kExample, and each case changes a single byte. Byte 44 is the top
    // byte of the first colour: 0xFF turns 0x0000FFFF into 0xFF00FFFF, above the red that follows.
    // Bytes 57 and 61 are the root's part and colour: with one part and two colours, 2 and 3 are
    // the first numbers outside.
    const Case cases[] = {
        {"BadTag", 0, 'X', "no QVXA tag"},
        {"OtherVersion", 4, 2, "version 2"},
        {"PartCountBeyondSection", 8, 0xFF, "part count"},
        {"ColourFlagNotZeroOrOne", 32, 2, "part is damaged"},
        {"ColoursNotAscending", 44, 0xFF, "not strictly ascending"},
        {"ListCountNotLevelsPlusOne", 49, 3, "lists where the surface has 1 levels"},
        {"ListShorterThanItsLevel", 53, 0, "does not hold one entry per cell"},
        {"PartBeyondTable", 57, 2, "names a part or colour"},
        {"ColourBeyondTable", 61, 3, "names a part or colour"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes = kExample;
        bytes[c.offset] = c.value;
        CellAttributes back;
        std::string error;
        EXPECT_FALSE(DecodeAttributes(bytes.data(), bytes.size(), ExampleSurface(), back, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    std::vector<unsigned char> trailing = kExample;
    trailing.push_back(0);
    CellAttributes back;
    std::string error;
    EXPECT_FALSE(DecodeAttributes(trailing.data(), trailing.size(), ExampleSurface(), back, error));
    EXPECT_NE(error.find("bytes follow"), std::string::npos) << error;
}

// The example's cells as keys of two models: the root and the second finest cell won by
// model 1, the first by model 0.
AttributeKeys ExampleKeys()
{
    // A key's second value is the model that won the cell, its fourth the part's number within
    // that model, counted from 1. The first finest cell is red although its part "a" has no colour
    // of its own: the colour is taken from the key.
    AttributeKeys k;
    k.present = true;
    k.models = {{CellPart{"a", "a", false, 0}}, {CellPart{"asm/bolt", "bolt", true, 0xFF0000FFu}}};
    k.lists = {
        {CellKey{2.0f, 1, 5, 1, true, 0xFF0000FFu}},
        {CellKey{1.0f, 0, 3, 1, true, 0xFF0000FFu}, CellKey{0.5f, 1, 2, 1, true, 0x0000FFFFu}}};
    return k;
}

TEST(AttributeKeys, RoundTripGivesTheSectionAndEveryTruncationIsRefused)
{
    const std::vector<unsigned char> bytes = EncodeAttributeKeys(ExampleKeys());
    AttributeKeys back;
    std::string error;
    ASSERT_TRUE(DecodeAttributeKeys(bytes.data(), bytes.size(), ExampleSurface(), back, error))
        << error;
    // Encoding the decoded keys again and comparing bytes covers every field that is written,
    // without comparing the keys one by one.
    EXPECT_EQ(EncodeAttributeKeys(back), bytes);
    const CellAttributes a = AttributesFromKeys(back);
    ASSERT_EQ(a.parts.size(), 2u) << "each model's parts after the models before it";
    // Model 0 has one part, so part 1 of model 1 becomes 1 + 1 = 2 in the joint table, and part 1
    // of model 0 stays 1.
    EXPECT_EQ(a.partOf, (std::vector<std::vector<std::uint32_t>>{{2}, {1, 2}}));
    EXPECT_EQ(a.colors, ExampleAttributes().colors);
    EXPECT_EQ(a.colorOf, ExampleAttributes().colorOf);
    for (std::size_t keep = 0; keep < bytes.size(); ++keep)
    {
        EXPECT_FALSE(DecodeAttributeKeys(bytes.data(), keep, ExampleSurface(), back, error))
            << "prefix of " << keep << " bytes";
    }
    std::vector<unsigned char> damaged = bytes;
    // The message ends with the last key's colour of 4 bytes, which puts its flag at the fifth
    // byte from the end. 2 is neither of the flag's two values.
    damaged[damaged.size() - 5] = 2; // the last key's colour flag
    EXPECT_FALSE(
        DecodeAttributeKeys(damaged.data(), damaged.size(), ExampleSurface(), back, error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
}

} // namespace
