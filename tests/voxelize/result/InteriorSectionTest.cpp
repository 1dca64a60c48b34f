// The interior section's bytes: the worked example of docs/formats.md, a round trip, and a
// table of damaged or inconsistent sections the reader refuses.
#include "result/InteriorSection.h"
#include "result/VoxelResult.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The surface of the worked example: the root's octants 0 ... 6 hold surface (0x7f), and
// each of them one finest cell in octant 0.
TreeSection ExampleSurface()
{
    TreeSection tree;
    tree.nbLevels = 2;
    tree.levels.resize(2);
    tree.levels[0].bytes = {0x7f};
    tree.levels[1].bytes.assign(7, 0x01);
    return tree;
}

InteriorSection ExampleInterior()
{
    InteriorSection interior;
    interior.present = true;
    interior.levels = {{0x80}, {0, 0, 0, 0, 0, 0, 0x02}};
    return interior;
}

const std::vector<unsigned char> kExample = {
    0x51, 0x56, 0x58, 0x49, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x80, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02};

TEST(InteriorSection, EncodesTheWorkedExampleAndReadsItBack)
{
    EXPECT_EQ(EncodeInterior(ExampleInterior()), kExample);
    InteriorSection back;
    std::string error;
    ASSERT_TRUE(DecodeInterior(kExample.data(), kExample.size(), ExampleSurface(), back, error))
        << error;
    EXPECT_TRUE(back.present);
    EXPECT_EQ(back.levels, ExampleInterior().levels);
    EXPECT_EQ(InteriorNodeCount(back), 2u);
    EXPECT_EQ(InteriorCellCount(back), 9.0); // one node of 8 cells, one finest cell
}

TEST(InteriorSection, RefusesWhatDoesNotFitItsSurface)
{
    struct Case
    {
        const char* name;
        std::size_t offset; // byte changed, or the length kept when `cut`
        unsigned char value;
        bool cut;
        const char* error;
    };
    const Case cases[] = {
        {"tag", 3, 0x52, false, "interior: not an interior section (no QVXI tag)"},
        {"version", 4, 0x02, false, "interior: version 2 is not one this tool reads (1)"},
        {"level_count", 8, 0x03, false, "interior: 3 levels where the surface has 2"},
        {"byte_count", 17, 0x06, false,
         "interior: level 1 does not hold one byte per surface parent (7)"},
        {"interior_over_surface", 27, 0x03, false,
         "interior: level 1 parent 6 marks an octant with surface inside"},
        {"cut_short", 20, 0, true,
         "interior: level 1 does not hold one byte per surface parent (7)"},
        {"bytes_after", 28, 0, false, "interior: bytes follow its last level"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes = kExample;
        if (c.cut)
        {
            bytes.resize(c.offset);
        }
        else if (c.offset >= bytes.size())
        {
            bytes.push_back(c.value);
        }
        else
        {
            bytes[c.offset] = c.value;
        }
        InteriorSection interior;
        std::string error;
        EXPECT_FALSE(DecodeInterior(bytes.data(), bytes.size(), ExampleSurface(), interior, error));
        EXPECT_EQ(error, c.error);
    }
}
} // namespace
