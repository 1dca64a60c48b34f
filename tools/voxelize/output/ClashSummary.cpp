/*
 * Turns a clash report into lines of the text summary, appended to the caller's string. A line of
 * totals comes first, then a line for each pair in the report's own order up to the listing limit,
 * then a count of those held back. The cell counts become a range of volume for each overlapping
 * pair, while touching pairs give only their contact cells.
 */
#include "output/ClashSummary.h"

#include "clash/ClashReport.h"
#include "output/Summary.h"

#include <cstdio>

namespace
{

std::string Volume(double mm3)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.6g mm3", mm3);
    return text;
}

// Its node path, then the file's names of it where there are any.
std::string PartText(const ClashReport& report, std::uint32_t part)
{
    // The names may be fewer than the parts, so the index is checked first; report.parts is
    // indexed unchecked and must hold the part.
    const bool named = part < report.names.size() && !report.names[part].path.empty();
    return report.parts[part] + (named ? " (" + Printable(report.names[part].path) + ")" : "");
}

std::string PairLine(const ClashReport& report, const ClashPair& pair)
{
    const std::string parts = PartText(report, pair.a) + " and " + PartText(report, pair.b);
    if (!pair.Overlaps())
    {
        return "touch " + parts + ": " + std::to_string(pair.contactCells) + " cells";
    }
    // Overlap cells alone give the low figure, contact cells added give the high one: 10 and 5
    // cells of 8 mm3 print 80 mm3 (at most 120 mm3).
    const double low = static_cast<double>(pair.overlapCells) * report.cellVolume;
    const double high =
        static_cast<double>(pair.overlapCells + pair.contactCells) * report.cellVolume;
    return "overlap " + parts + ": " + std::to_string(pair.overlapCells) + " cells, " +
           Volume(low) + " (at most " + Volume(high) + ")";
}

} // namespace

void AddClashLines(std::string& out, const ClashReport& report)
{
    std::size_t overlaps = 0;
    for (const ClashPair& pair : report.pairs)
    {
        overlaps += pair.Overlaps() ? 1 : 0;
    }
    out += SummaryLine("clashes", std::to_string(overlaps) + " overlapping, " +
                                      std::to_string(report.pairs.size() - overlaps) +
                                      " touching, of " + std::to_string(report.pairsChecked) +
                                      " pairs whose boxes meet among " +
                                      std::to_string(report.parts.size()) + " parts");
    // Nothing is sorted here, so the report must already hold its largest pairs first.
    for (std::size_t i = 0; i < report.pairs.size() && i < kClashPairLines; ++i)
    {
        out += SummaryLine("", PairLine(report, report.pairs[i]));
    }
    // The test also keeps the unsigned subtraction from wrapping: 25 pairs leave 5 more, 20 or
    // fewer leave no line.
    if (report.pairs.size() > kClashPairLines)
    {
        out += SummaryLine("", std::to_string(report.pairs.size() - kClashPairLines) +
                                   " more in the JSON summary");
    }
}
