// Summary layout. Numbers are printed with %.6g for sizes (millimetres) and
// %.1f for milliseconds; counts in full. Levels are the tree's GetNbLevels().
#include "output/Summary.h"

#include "output/ClashSummary.h"
#include "result/VoxelResult.h"

#include <cinttypes>
#include <cstdio>

// Every value starts in the same column: two spaces, the label padded to 17 and one more space
// make 20 characters. An empty label therefore gives a continuation line under the value above. A
// label longer than 17 is not cut to that width but pushes its value to the right.
std::string SummaryLine(const char* label, const std::string& value)
{
    constexpr int kLabelWidth = 17;
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "  %-*s ", kLabelWidth, label);
    return prefix + value + '\n';
}

namespace
{

constexpr std::uint64_t kKibi = 1024;

void Line(std::string& out, const char* label, const std::string& value)
{
    out += SummaryLine(label, value);
}

// All four numbers are passed whatever the format uses; printf ignores the surplus ones. The
// format may therefore hold up to four conversions, all for doubles, and the result is cut at 159
// characters.
std::string Format(const char* format, double a, double b = 0.0, double c = 0.0, double d = 0.0)
{
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

// Counts of 1, 8 and 40 give "1 8 40"; an empty list gives "none", so the line is never left
// blank.
std::string Counts(const std::vector<unsigned int>& counts)
{
    std::string text;
    for (std::size_t i = 0; i < counts.size(); ++i)
    {
        text += (i == 0 ? "" : " ") + std::to_string(counts[i]);
    }
    return text.empty() ? "none" : text;
}

std::string Bytes(std::uint64_t bytes)
{
    // The larger unit is used only from ten of it on, so one decimal is precise enough: 10239
    // bytes print as 10239 B, 10240 as 10.0 KiB.
    if (bytes < kKibi * 10)
    {
        return std::to_string(bytes) + " B";
    }
    if (bytes < kKibi * kKibi * 10)
    {
        return Format("%.1f KiB", static_cast<double>(bytes) / 1024.0);
    }
    return Format("%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

std::string TriangleCounts(const VoxelResult& result, const RunFacts& facts)
{
    std::string triangles = std::to_string(result.triangles);
    // Only a model read in this run has the bracket, and the second count only when it is known:
    // "1200 (3 left out as non-finite; 5 in no cell)".
    if (facts.fromModel)
    {
        triangles += " (" + std::to_string(facts.trianglesNonFinite) + " left out as non-finite";
        if (facts.knowsTrianglesWithoutCell)
        {
            triangles += "; " + std::to_string(facts.trianglesWithoutCell) + " in no cell";
        }
        triangles += ")";
    }
    return triangles;
}

// What the run record tells: the model, how it was read and the size asked for.
void AddRunLines(std::string& out, const VoxelResult& result, const RunFacts& facts)
{
    // Without the record the name, triangle count and size limit are unknown, so the first line
    // says so and the tree's lines follow directly.
    if (!result.hasRunRecord)
    {
        out += "voxelize: a container without a run record (half size rounded)\n";
        return;
    }
    out += "voxelize: " + Printable(result.inputName) + "\n";
    Line(out, "input triangles", TriangleCounts(result, facts));
    if (facts.fromModel)
    {
        if (!facts.units.empty())
        {
            Line(out, "units", facts.units);
        }
        Line(out, "model box",
             Format("(%.6g, %.6g, %.6g)", static_cast<double>(facts.modelMin.x),
                    static_cast<double>(facts.modelMin.y), static_cast<double>(facts.modelMin.z)) +
                 Format(" to (%.6g, %.6g, %.6g) mm", static_cast<double>(facts.modelMax.x),
                        static_cast<double>(facts.modelMax.y),
                        static_cast<double>(facts.modelMax.z)));
        // Appended as it stands and not through Line, so it must already be whole lines with their
        // labels and newlines.
        out += facts.readerLines;
    }
    // The two notes are tested separately, so both can follow the size.
    Line(out, "size limit",
         Format("%.6g mm", static_cast<double>(result.sizeInMM)) +
             (facts.levelsByDefault ? " (too few levels at the default size)" : "") +
             (facts.levelsForMemory ? " (fewer levels than the default size, to fit the memory "
                                      "limit)"
                                    : ""));
}

void AddInteriorLines(std::string& out, const VoxelResult& result, const RunFacts& facts)
{
    const std::uint64_t nodes = InteriorNodeCount(result.interior);
    // No interior nodes means that the surface did not close; the solid volume below then counts
    // surface cells alone.
    if (nodes == 0)
    {
        Line(out, "interior", "the surface is open at this cell size: no interior");
    }
    else
    {
        // The count is a double, and 17 digits print it in full where %.6g would turn 1234567 into
        // 1.23457e+06.
        Line(out, "interior",
             Format("%.17g finest cells in ", InteriorCellCount(result.interior)) +
                 std::to_string(nodes) + " nodes");
    }
    std::string solid = Format("%.6g mm3", SolidVolume(result));
    if (facts.knowsModelVolume)
    {
        solid += Format(", the model encloses %.6g mm3", facts.modelVolume) +
                 (facts.modelVolumeOfSolids ? " by its solids' mass properties"
                                            : " by its triangles' signed volume");
        // The ratio is left out for a model volume of zero, which cannot be divided by.
        if (facts.modelVolume != 0.0)
        {
            solid += Format(" (solid / model %.4g)", SolidVolume(result) / facts.modelVolume);
        }
    }
    Line(out, "solid volume", solid);
}

// The finest cell count is handed in because it comes from the tree, not the attributes; it is the
// total that the coloured cells and those in a part are counted out of.
void AddAttributeLines(std::string& out, const CellAttributes& a, std::size_t finestCells)
{
    Line(out, "attributes",
         std::to_string(a.parts.size()) + " parts, " + std::to_string(a.colors.size()) +
             " colours; of " + std::to_string(finestCells) + " finest cells " +
             std::to_string(ColoredFinestCells(a)) + " coloured, " +
             std::to_string(FinestCellsWithPart(a)) + " in a part");
}

void AddTreeLines(std::string& out, const VoxelResult& result, const RunFacts& facts)
{
    const TreeSection& tree = result.tree;
    // The tree holds half the side, doubled here after widening to double.
    Line(out, "root cube",
         Format("centre (%.6g, %.6g, %.6g), side %.6g mm", static_cast<double>(tree.center.x),
                static_cast<double>(tree.center.y), static_cast<double>(tree.center.z),
                2.0 * static_cast<double>(tree.halfSize)));
    Line(out, "levels", std::to_string(tree.nbLevels));
    Line(out, "cells per level", Counts(tree.nbBoxes));
    Line(out, "finest cell", Format("%.6g mm", static_cast<double>(FinestCellSize(tree))));
    Line(out, "occupied volume",
         Format("%.6g mm3", OccupiedVolume(result)) + " (" +
             std::to_string(FinestCellCount(result)) + " finest cells)");
    // Each optional section is printed only under its own flag, so a plain run ends with the
    // occupied volume.
    if (result.interior.present)
    {
        AddInteriorLines(out, result, facts);
    }
    if (result.attributes.present)
    {
        AddAttributeLines(out, result.attributes, FinestCellCount(result));
    }
    if (facts.clash.present)
    {
        AddClashLines(out, facts.clash);
    }
    if (result.box.present)
    {
        // By level as the tree's cells are, the root apart.
        const std::vector<unsigned int>& nodes = result.box.nodes;
        // Leaves out the root's count: nodes of 1, 8 and 40 print "8 40 (2 levels below the
        // root)", and a lone root prints "none (0 levels below the root)". An empty list is
        // guarded so that the range stays valid.
        const std::vector<unsigned int> below(nodes.begin() + (nodes.empty() ? 0 : 1), nodes.end());
        Line(out, "box nodes",
             Counts(below) + " (" + std::to_string(below.size()) + " levels below the root)");
    }
}

void AddTimeLines(std::string& out, const SummaryTimes& times)
{
    if (!times.voxelPass.empty())
    {
        Line(out, "voxel pass", times.voxelPass);
    }
    if (!times.phases.empty())
    {
        std::string text;
        for (const auto& phase : times.phases)
        {
            // The separator depends on the text so far, giving "read 12.0 ms, write 3.5 ms" on one
            // line.
            text +=
                (text.empty() ? "" : ", ") + phase.first + " " + Format("%.1f ms", phase.second);
        }
        Line(out, "time", text);
    }
}

void AddOutputLines(std::string& out, const SummaryOutputs& outputs)
{
    for (std::size_t i = 0; i < outputs.files.size(); ++i)
    {
        // Only the first file carries the label; the others line up beneath it.
        Line(out, i == 0 ? "outputs" : "",
             outputs.files[i].first + " (" + Bytes(outputs.files[i].second) + ")");
    }
}

} // namespace

// A stored name as text that cannot move the terminal or forge a line: each
// control byte as \xNN.
std::string Printable(const std::string& name)
{
    std::string text;
    for (const char c : name)
    {
        // Where plain char is signed, bytes from 0x80 up would be negative and count as below
        // 0x20. Made unsigned, they pass unchanged, so UTF-8 names stay readable, while a newline
        // becomes \x0a.
        const auto byte = static_cast<unsigned char>(c);
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(byte));
        text += byte < 0x20 || byte == 0x7f ? std::string(escaped) : std::string(1, c);
    }
    return text;
}

// The last level's count, given only when the list has one entry for each level: 3 levels with 1,
// 8 and 40 cells give 40. A list that is empty or of another length gives 0, and the volumes built
// on it then lack the surface cells.
std::uint64_t FinestCellCount(const VoxelResult& result)
{
    const std::vector<unsigned int>& counts = result.tree.nbBoxes;
    return counts.size() == result.tree.nbLevels && !counts.empty() ? counts.back() : 0;
}

// Surface cells only, each counted whole: 40 cells of side 0.5 mm make 40 x 0.125 = 5 mm3.
double OccupiedVolume(const VoxelResult& result)
{
    const double side = FinestCellSize(result.tree);
    return static_cast<double>(FinestCellCount(result)) * side * side * side;
}

// Adds the interior, itself counted in finest cells, to the surface cells. The sum is kept as a
// double, like the interior count.
double SolidCellCount(const VoxelResult& result)
{
    return static_cast<double>(FinestCellCount(result)) + InteriorCellCount(result.interior);
}

// With 40 surface and 24 interior cells of side 0.5 mm, 64 x 0.125 = 8 mm3. The text and JSON
// summaries both take their solid volume from here, so they agree.
double SolidVolume(const VoxelResult& result)
{
    const double side = FinestCellSize(result.tree);
    return SolidCellCount(result) * side * side * side;
}

// The order of these calls is the order of the printed text; the run's lines come first because
// they hold the heading.
std::string FormatSummary(const VoxelResult& result, const SummaryTimes& times,
                          const SummaryOutputs& outputs, const RunFacts& facts)
{
    std::string out;
    AddRunLines(out, result, facts);
    AddTreeLines(out, result, facts);
    AddTimeLines(out, times);
    AddOutputLines(out, outputs);
    return out;
}
