// Field by field what the text summary prints, in numbers rather than words:
// sizes in millimetres, volumes in cubic millimetres, times in milliseconds,
// sizes of outputs in bytes. A value nobody measured is null, never a guess.
#include "output/JsonSummary.h"

#include "output/Summary.h"
#include "result/VoxelResult.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using Json = nlohmann::ordered_json;

// Defined here so that the header needs no JSON library. The list starts as an array, so a command
// line without runs gives an empty list and not null.
struct JsonSummary::Runs
{
    Json list = Json::array();
};

namespace
{

// A single-precision value as the shortest decimal that reads back to it, so
// 0.7f prints as 0.7 rather than as the nearest double's 17 digits.
Json Number(float value)
{
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(value))
    {
        return nullptr;
    }
    char text[32];
    // Tries 6, 7, then 8 significant digits and keeps the first text that reads back to the same
    // float. One third in single precision fails at 0.333333 and 0.3333333 and passes at
    // 0.33333334. The text is then parsed as a double, so the library prints those few digits.
    for (int digits = 6; digits < 9; ++digits)
    {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value)
        {
            return std::strtod(text, nullptr);
        }
    }
    // Nine significant digits are enough to tell any two floats apart, so this needs no check.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return std::strtod(text, nullptr);
}

Json Point(const QELMathPointf& p)
{
    return Json::array({Number(p.x), Number(p.y), Number(p.z)});
}

// A count of cells kept in a double: a whole number while doubles hold it exactly.
Json Cells(double cells)
{
    // Below 2^53 the count goes out as an integer, without a decimal point or exponent. From there
    // on it stays a double, which also keeps the cast within the range of the integer type.
    return cells < 0x1p53 ? Json(static_cast<std::uint64_t>(cells)) : Json(cells);
}

Json InteriorJson(const VoxelResult& result, const RunFacts& facts)
{
    const double solid = SolidVolume(result);
    // A model volume of zero would make the division meaningless, so solid_to_model is then null
    // although model_volume_mm3 still says 0.
    const bool ratio = facts.knowsModelVolume && facts.modelVolume != 0.0;
    return {{"nodes", InteriorNodeCount(result.interior)},
            {"finest_cells", Cells(InteriorCellCount(result.interior))},
            {"open", InteriorNodeCount(result.interior) == 0},
            {"solid_cells", Cells(SolidCellCount(result))},
            {"solid_volume_mm3", solid},
            {"model_volume_mm3", facts.knowsModelVolume ? Json(facts.modelVolume) : Json(nullptr)},
            {"model_volume_from", !facts.knowsModelVolume     ? Json(nullptr)
                                  : facts.modelVolumeOfSolids ? Json("solids")
                                                              : Json("triangles")},
            {"solid_to_model", ratio ? Json(solid / facts.modelVolume) : Json(nullptr)}};
}

// A part's path of names and its name, null where the run does not know them (a merge).
Json PartNames(const ClashReport& report, std::uint32_t part)
{
    if (part >= report.names.size())
    {
        return nullptr;
    }
    return {{"path", report.names[part].path}, {"name", report.names[part].name}};
}

// Every pair, largest first; volumes in mm3, the overlap's with the most the common
// volume can be (every shared cell whole).
Json ClashJson(const ClashReport& report)
{
    // Made an array from the start, so that a report without pairs gives an empty list rather than
    // null.
    Json pairs = Json::array();
    for (const ClashPair& pair : report.pairs)
    {
        const auto cells = static_cast<double>(pair.overlapCells);
        const auto shared = static_cast<double>(pair.overlapCells + pair.contactCells);
        pairs.push_back({{"a", report.parts[pair.a]},
                         {"b", report.parts[pair.b]},
                         {"a_names", PartNames(report, pair.a)},
                         {"b_names", PartNames(report, pair.b)},
                         {"kind", pair.Overlaps() ? "overlap" : "touch"},
                         {"overlap_cells", pair.overlapCells},
                         {"contact_cells", pair.contactCells},
                         {"overlap_volume_mm3", cells * report.cellVolume},
                         {"overlap_volume_max_mm3", shared * report.cellVolume}});
    }
    // One entry a part, null included, so that an index into part_names means the same part as
    // that index into parts.
    Json names = Json::array();
    for (std::uint32_t part = 0; part < report.parts.size(); ++part)
    {
        names.push_back(PartNames(report, part));
    }
    return {{"parts", report.parts},
            {"part_names", names},
            {"pairs_checked", report.pairsChecked},
            {"cell_volume_mm3", report.cellVolume},
            {"pairs", pairs}};
}

Json UnitsJson(const RunFacts& facts)
{
    // Only a run that read a model has a file unit to state.
    if (!facts.fromModel)
    {
        return nullptr;
    }
    // A given --scale wins over the file's unit, but declared still shows what the file said: a
    // file in inches run with --scale 1 has its unit under declared and --scale under applied.
    return {{"declared", facts.declaredUnit.empty() ? Json(nullptr) : Json(facts.declaredUnit)},
            {"applied", facts.scaleGiven             ? "--scale"
                        : facts.declaredUnit.empty() ? "none, millimetres"
                                                     : "declared"},
            {"mm_per_unit", Number(facts.scale)},
            {"text", facts.units}};
}

Json CadJson(const RunFacts& facts)
{
    // Both tests are needed: a run without a model and a model of another format each give null.
    const SceneFacts& cad = facts.reader;
    if (!facts.fromModel || cad.format != "cad")
    {
        return nullptr;
    }
    // Index 0 is the catch-all kind, written last; 1 to 3 are planar, cylinder and curved pipe.
    // FormatReaderFacts reads the same indexes, so a change of order must be made in both.
    const std::uint32_t* faces = cad.facesByKind;
    return {{"parts", cad.parts},
            {"instances", cad.instances},
            {"faces",
             {{"planar", faces[1]},
              {"cylinder", faces[2]},
              {"curved_pipe", faces[3]},
              {"other", faces[0]}}},
            {"deflection_mm", cad.deflectionInMM},
            {"angle_deg", cad.angleInDegrees},
            {"unmeshed_faces", cad.unmeshedFaces}};
}

// Levels from 1 below the root, as the tree's cells_per_level.
Json BoxJson(const VoxelResult& result)
{
    if (!result.box.present)
    {
        return nullptr;
    }
    const std::vector<unsigned int>& nodes = result.box.nodes;
    // Skips the root's own count: nodes of 1, 8 and 40 give levels 2 and nodes_per_level [8, 40].
    // The test for empty keeps the start from passing the end.
    const std::vector<unsigned int> below(nodes.begin() + (nodes.empty() ? 0 : 1), nodes.end());
    return {{"levels", below.size()}, {"nodes_per_level", below}};
}

Json TimesJson(const SummaryTimes& times)
{
    // An object keyed by phase name, in the order the phases come. Two phases of one name would
    // leave only the later time, so names must differ. Without phases it is an empty object.
    Json phases = Json::object();
    for (const auto& phase : times.phases)
    {
        phases[phase.first] = phase.second;
    }
    return phases;
}

Json FilesJson(const SummaryOutputs& outputs)
{
    Json files = Json::array();
    for (const auto& file : outputs.files)
    {
        files.push_back({{"path", file.first}, {"bytes", file.second}});
    }
    return files;
}

Json InputName(const std::string& input)
{
    // The sample has no path, so successes and failures alike give null for it.
    return input.empty() ? Json(nullptr) : Json(input);
}

} // namespace

// Constructor and destructor are defined in this file because creating and deleting Runs needs its
// full type, which the header only declares.
JsonSummary::JsonSummary() : _runs(new Runs) {}

JsonSummary::~JsonSummary() = default;

// Builds the run in a local object and adds it to the list as the last step, so an exception on
// the way leaves no half-made run behind. Most keys are present in every finished run, null where
// the value is unknown; interior, attributes and clash are left out altogether when the run has
// none. Keys print in the order they are assigned here.
void JsonSummary::AddRun(const std::string& input, const VoxelResult& result,
                         const SummaryTimes& times, const SummaryOutputs& outputs,
                         const RunFacts& facts)
{
    const TreeSection& tree = result.tree;
    Json run;
    run["input"] = InputName(input);
    run["ok"] = true;
    // A container without a run record cannot tell its input, size limit or triangle count, so
    // those are null rather than the defaults the fields hold.
    run["input_name"] = result.hasRunRecord ? Json(result.inputName) : Json(nullptr);
    run["units"] = UnitsJson(facts);
    run["scale"] = facts.fromModel ? Number(facts.scale) : Json(nullptr);
    run["size_mm"] = result.hasRunRecord ? Number(result.sizeInMM) : Json(nullptr);
    run["levels_by_default"] = facts.levelsByDefault;
    run["cad"] = CadJson(facts);
    // Both branches are made Json explicitly, since a conditional needs one common type; the
    // nested braces make an object with the keys min and max.
    run["model_box_mm"] = facts.fromModel
                              ? Json{{"min", Point(facts.modelMin)}, {"max", Point(facts.modelMax)}}
                              : Json(nullptr);
    // The tree stores half the side, so a half size of 50 gives side_mm 100.
    run["root_cube"] = {{"center", Point(tree.center)}, {"side_mm", Number(2.0f * tree.halfSize)}};
    run["levels"] = tree.nbLevels;
    run["cells_per_level"] = tree.nbBoxes;
    run["finest_cell_mm"] = Number(FinestCellSize(tree));
    run["finest_cells"] = FinestCellCount(result);
    run["occupied_volume_mm3"] = OccupiedVolume(result);
    // The three counts are known independently: the first from the run record, the second from
    // reading a model, the third under a flag of its own.
    run["triangles"] = {
        {"read", result.hasRunRecord ? Json(result.triangles) : Json(nullptr)},
        {"non_finite", facts.fromModel ? Json(facts.trianglesNonFinite) : Json(nullptr)},
        {"without_cell",
         facts.knowsTrianglesWithoutCell ? Json(facts.trianglesWithoutCell) : Json(nullptr)}};
    if (result.interior.present)
    {
        run["interior"] = InteriorJson(result, facts); // only a filled run has the key
    }
    if (result.attributes.present)
    {
        const CellAttributes& a = result.attributes;
        run["attributes"] = {{"parts", a.parts.size()},
                             {"colors", a.colors.size()},
                             {"colored_finest_cells", ColoredFinestCells(a)},
                             {"finest_cells_with_part", FinestCellsWithPart(a)}};
    }
    if (facts.clash.present)
    {
        run["clash"] = ClashJson(facts.clash); // only a --clash run has the key
    }
    run["box"] = BoxJson(result);
    run["times_ms"] = TimesJson(times);
    run["outputs"] = FilesJson(outputs);
    _runs->list.push_back(std::move(run));
}

// A failed run has only these three keys, so a script must look at ok before reading any
// measurement.
void JsonSummary::AddFailure(const std::string& input, const std::string& error)
{
    _runs->list.push_back({{"input", InputName(input)}, {"ok", false}, {"error", error}});
}

// Copies the list into the outer object, so it changes nothing and can be called again. The indent
// of -1 is what keeps the whole object on one line.
std::string JsonSummary::Text(int exitStatus) const
{
    const Json all = {{"tool", "voxelize"}, {"exit_status", exitStatus}, {"runs", _runs->list}};
    // Replacement characters for invalid UTF-8 in file names, rather than a throw.
    return all.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}
