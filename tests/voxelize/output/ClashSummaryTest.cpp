// The clash lines of the text summary: each part by its node path and its path of names,
// whose control bytes (a merge reads names from containers, which may hold anything) are
// escaped so that no name moves the terminal or forges a line.
#include "output/ClashSummary.h"
#include "clash/ClashReport.h"

#include <gtest/gtest.h>

TEST(ClashSummary, PartsAreNamedWithControlBytesEscaped)
{
    ClashReport report;
    report.present = true;
    report.cellVolume = 1.0;
    report.pairsChecked = 2;
    report.parts = {"0/1", "0/2", "0/3"};
    ClashPair overlap;
    overlap.a = 0;
    overlap.b = 1;
    overlap.overlapCells = 2;
    overlap.contactCells = 1;
    ClashPair touch;
    touch.a = 1;
    touch.b = 2;
    touch.contactCells = 4;
    report.pairs = {overlap, touch};
    const struct
    {
        const char* name;
        std::vector<ClashPartName> names;
        const char* overlapLine;
        const char* touchLine;
    } cases[] = {
        {"Unknown (a merge of unnamed containers)",
         {},
         "overlap 0/1 and 0/2: 2 cells, 2 mm3 (at most 3 mm3)",
         "touch 0/2 and 0/3: 4 cells"},
        {"NamedUnnamedAndControlBytes",
         {{"top/bolt", "bolt"}, {"", ""}, {"top/nut\n  forged\x7f", "nut\n  forged\x7f"}},
         "overlap 0/1 (top/bolt) and 0/2: 2 cells, 2 mm3 (at most 3 mm3)",
         "touch 0/2 and 0/3 (top/nut\\x0a  forged\\x7f): 4 cells"},
    };
    for (const auto& c : cases)
    {
        report.names = c.names;
        std::string out;
        AddClashLines(out, report);
        EXPECT_NE(out.find(std::string(c.overlapLine) + "\n"), std::string::npos) << c.name << out;
        EXPECT_NE(out.find(std::string(c.touchLine) + "\n"), std::string::npos) << c.name << out;
        EXPECT_EQ(out.find('\x7f'), std::string::npos) << c.name;
        EXPECT_EQ(out.find("\n  forged"), std::string::npos) << c.name;
    }
}
