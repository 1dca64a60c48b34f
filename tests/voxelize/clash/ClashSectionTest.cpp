// The clash and clash names sections' bytes: the worked examples of docs/formats.md, read
// back, and the damaged forms the reader refuses with a line; reports of partitions added
// up, with their names.
#include "clash/ClashSection.h"

#include <gtest/gtest.h>

namespace
{

// Two parts and one pair, whose indices 0 and 1 point into parts. The names stay empty, so a test
// that needs them fills them in itself. The byte offsets used below depend on these paths being
// three characters long.
ClashReport Example()
{
    ClashReport report;
    report.present = true;
    report.pairsChecked = 1;
    report.parts = {"0/1", "0/2"};
    ClashPair pair;
    pair.a = 0;
    pair.b = 1;
    pair.overlapCells = 5;
    pair.contactCells = 3;
    report.pairs = {pair};
    return report;
}

} // namespace

TEST(ClashSection, TheWorkedExampleReadsBackAndDamageIsRefused)
{
    // Numbers are little-endian. The part count is at offset 16, each path follows its four-byte
    // length (the text at 24 and 31), the pair count is at 34, a at 38, b at 42, and the two
    // eight-byte cell counts end the 62 bytes.
    const std::vector<unsigned char> expected = {
        0x51, 0x56, 0x58, 0x43, 1,    0,    0, 0, 1, 0, 0,    0,    0,    0, 0, 0, 2, 0, 0, 0, 3,
        0,    0,    0,    0x30, 0x2f, 0x31, 3, 0, 0, 0, 0x30, 0x2f, 0x32, 1, 0, 0, 0, 0, 0, 0, 0,
        1,    0,    0,    0,    5,    0,    0, 0, 0, 0, 0,    0,    3,    0, 0, 0, 0, 0, 0, 0};
    const std::vector<unsigned char> bytes = EncodeClash(Example());
    EXPECT_EQ(bytes, expected);
    ClashReport read;
    std::string error;
    ASSERT_TRUE(DecodeClash(bytes.data(), bytes.size(), read, error)) << error;
    EXPECT_EQ(read.parts, Example().parts);
    ASSERT_EQ(read.pairs.size(), 1u);
    EXPECT_EQ(read.pairs[0].overlapCells, 5u);
    EXPECT_EQ(read.pairsChecked, 1u);

    struct Damage
    {
        std::size_t offset;
        unsigned char value;
        const char* says;
    };
    // Each offset hits one field: 3 the tag's last letter, 4 the version's low byte, 26 the last
    // character of the first path, giving "0/x". A change to Example() that moves a field must
    // move these offsets too.
    const Damage damages[] = {
        {3, 'I', "no QVXC tag"},  {4, 2, "version 2"},
        {26, 'x', "path is not"}, {38, 3, "no two parts"}, // a = 3
        {42, 0, "no two parts"},                           // b = 0 = a
    };
    for (const Damage& d : damages)
    {
        std::vector<unsigned char> damaged = bytes;
        damaged[d.offset] = d.value;
        EXPECT_FALSE(DecodeClash(damaged.data(), damaged.size(), read, error)) << d.says;
        EXPECT_NE(error.find(d.says), std::string::npos) << error;
    }
    // The length must match exactly: one byte too many is refused, and so is a last count cut to
    // seven bytes.
    std::vector<unsigned char> longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(DecodeClash(longer.data(), longer.size(), read, error));
    EXPECT_FALSE(DecodeClash(bytes.data(), bytes.size() - 1, read, error));
}

// Indices mean something only within their own report, so pairs are matched by path. The second
// report's 0 and 1 are 0/2 and 0/1, the first report's pair reversed, and their contacts add up to
// 3 + 4 = 7. Its 1 and 2 become 0 and 2 in the sum.
TEST(ClashSection, PartitionsAddUpByPath)
{
    ClashReport first = Example();
    ClashReport second;
    second.parts = {"0/2", "0/1", "0/7"}; // the same parts in another order, and one more
    second.pairsChecked = 2;
    ClashPair same;
    same.a = 0;
    same.b = 1; // 0/2 and 0/1
    same.contactCells = 4;
    ClashPair other;
    other.a = 1;
    other.b = 2; // 0/1 and 0/7
    other.contactCells = 9;
    second.pairs = {same, other};
    const ClashReport sum = AddClashReports({first, second});
    EXPECT_EQ(sum.parts, (std::vector<std::string>{"0/1", "0/2", "0/7"}));
    EXPECT_EQ(sum.pairsChecked, 3u);
    ASSERT_EQ(sum.pairs.size(), 2u);
    EXPECT_EQ(sum.pairs[0].overlapCells, 5u) << "the overlap first";
    EXPECT_EQ(sum.pairs[0].contactCells, 7u);
    // This pair has the larger contact, 9 against 7, yet comes second because it has no overlap.
    EXPECT_EQ(sum.pairs[1].a, 0u);
    EXPECT_EQ(sum.pairs[1].b, 2u);
    EXPECT_EQ(sum.pairs[1].contactCells, 9u);
}

TEST(ClashSection, TheNamesExampleReadsBackAndDamageIsRefused)
{
    ClashReport named = Example();
    named.names = {{"top/bolt", "bolt"}, {"", ""}};
    // After the tag, version and part count, each part has a path and a name, both preceded by
    // their length. The second part's empty strings are two zero lengths, which end the 40 bytes.
    const std::vector<unsigned char> expected = {
        0x51, 0x56, 0x58, 0x4e, 1, 0, 0, 0, 2,   0,   0,   0,   8, 0, 0, 0, 't', 'o', 'p', '/',
        'b',  'o',  'l',  't',  4, 0, 0, 0, 'b', 'o', 'l', 't', 0, 0, 0, 0, 0,   0,   0,   0};
    const std::vector<unsigned char> bytes = EncodeClashNames(named);
    EXPECT_EQ(bytes, expected);
    // The section holds no part paths, so it is read into a report that already has its parts, and
    // its count must equal theirs.
    ClashReport read = Example();
    std::string error;
    ASSERT_TRUE(DecodeClashNames(bytes.data(), bytes.size(), read, error)) << error;
    ASSERT_EQ(read.names.size(), 2u);
    EXPECT_EQ(read.names[0].path, "top/bolt");
    EXPECT_EQ(read.names[0].name, "bolt");
    EXPECT_EQ(read.names[1].path, "");

    // Whole byte strings are kept here, since two of the damages change the length.
    struct Damage
    {
        std::vector<unsigned char> bytes;
        const char* says;
    };
    std::vector<Damage> damages(4, Damage{bytes, ""});
    damages[0].bytes[3] = 'C';
    damages[0].says = "no QVXN tag";
    damages[1].bytes[8] = 3;
    damages[1].says = "is not the report's";
    damages[2].bytes.push_back(0);
    damages[2].says = "bytes after the last name";
    damages[3].bytes.pop_back();
    damages[3].says = "a part's name";
    for (const Damage& d : damages)
    {
        // A fresh report each time, so that names left by an earlier read cannot hide what this
        // one stored.
        ClashReport report = Example();
        EXPECT_FALSE(DecodeClashNames(d.bytes.data(), d.bytes.size(), report, error)) << d.says;
        EXPECT_NE(error.find(d.says), std::string::npos) << error;
        EXPECT_TRUE(report.names.empty()) << "nothing half read is kept";
    }
}

// Names follow their parts into the merged order: washer is first in the second report but third
// in the sum, beside 0/7. Part 0/2 is in both reports and is listed once.
TEST(ClashSection, PartitionsKeepTheirPartsNamesWhenEveryOneHasThem)
{
    ClashReport first = Example();
    first.names = {{"top/bolt", "bolt"}, {"top/nut", "nut"}};
    ClashReport second;
    second.parts = {"0/7", "0/2"};
    second.names = {{"top/washer", "washer"}, {"top/nut", "nut"}};
    const ClashReport sum = AddClashReports({first, second});
    ASSERT_EQ(sum.parts, (std::vector<std::string>{"0/1", "0/2", "0/7"}));
    ASSERT_EQ(sum.names.size(), 3u);
    EXPECT_EQ(sum.names[0].name, "bolt");
    EXPECT_EQ(sum.names[1].path, "top/nut");
    EXPECT_EQ(sum.names[2].name, "washer");
    // One report without names leaves the whole sum without them, even though the first still has
    // its two.
    second.names.clear(); // a container from before the names section
    EXPECT_TRUE(AddClashReports({first, second}).names.empty());
}
