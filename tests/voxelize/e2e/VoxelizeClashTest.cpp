// --clash through the whole tool on an assembly written here with OpenCASCADE: boxes and
// cylinders that overlap, touch or stand apart. Each overlap's cell volume brackets the
// common volume OpenCASCADE's Boolean gives, touching pairs are touching, separate pairs
// are absent, and the report is the same on any number of jobs and from partitions
// merged with "voxelize merge --clash"; parts are named by the file's names, escaped. The
// viewer page of such a run carries the report's pairs and each pair's shared cells, every
// one inside both parts.
#include "ToolTestSupport.h"

#include <BRepAlgoAPI_Common.hxx>
#include <BRepBndLib.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace tooltest;

namespace
{

// Builds assemblies of simple solids with known places, writes them as STEP files and runs the
// tool on them with --clash. The same Placed list feeds both sides of a check: WriteAssembly turns
// it into the tool's input, while CommonVolume and the bounding boxes give the expected geometry.
// Results come back through the text summary, the JSON report and the data block of the viewer
// page, cut out by PairLines, ClashRun and PageData. Part indices tie all of these together, so
// the order of a list must match the order in which its parts are written.
struct Placed
{
    TopoDS_Shape shape; // at the origin
    // Applied through Move both when the file is written and when the expected geometry is
    // computed, so the two cannot drift apart.
    gp_Vec at;
    const char* name = nullptr; // the instance's, or the writer's own
};

// One corner lies at the origin and the box grows along the positive axes, so Box(5, 10, 10) moved
// by -5 in x spans x from -5 to 0.
TopoDS_Shape Box(double dx, double dy, double dz)
{
    return BRepPrimAPI_MakeBox(dx, dy, dz).Shape();
}

// The axis is z and the base is centred on the origin: radius 3 moved to x = 27 spans x from 24 to
// 30.
TopoDS_Shape Cylinder(double radius, double height)
{
    return BRepPrimAPI_MakeCylinder(radius, height).Shape();
}

TopLoc_Location Move(const gp_Vec& at)
{
    gp_Trsf t;
    t.SetTranslation(at);
    return TopLoc_Location(t);
}

// The parts as components of one assembly, in order: part i is the tool's i-th part.
void WriteAssembly(const std::vector<Placed>& parts, const std::string& path,
                   const char* assembly = nullptr)
{
    // The application is one shared object for the whole process, so each document opened here is
    // closed again at the end.
    Handle(XCAFApp_Application) application = XCAFApp_Application::GetApplication();
    Handle(TDocStd_Document) document;
    application->NewDocument("MDTV-XCAF", document);
    Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
    const TDF_Label top = shapes->NewShape();
    if (assembly != nullptr)
    {
        TDataStd_Name::Set(top, assembly);
    }
    for (const Placed& part : parts)
    {
        // Passing false keeps the shape a simple part instead of splitting it as an assembly. The
        // shape itself stays at the origin, and the component carries its place.
        const TDF_Label instance =
            shapes->AddComponent(top, shapes->AddShape(part.shape, false), Move(part.at));
        if (part.name != nullptr)
        {
            // The name goes on the instance, not on the shape it refers to.
            TDataStd_Name::Set(instance, part.name);
        }
    }
    // Rebuilds the assembly's own compound from the components just added, before the writer reads
    // it.
    shapes->UpdateAssemblies();
    STEPCAFControl_Writer writer;
    // The ASSERT macros return from the function without a value, so this helper has to stay void.
    ASSERT_TRUE(writer.Transfer(document, STEPControl_AsIs));
    ASSERT_EQ(writer.Write(path.c_str()), IFSelect_RetDone);
    application->Close(document);
}

// Moves both solids to their places, intersects them exactly and takes the mass of the result,
// which at the default unit density is its volume in cubic millimetres.
double CommonVolume(const Placed& a, const Placed& b)
{
    BRepAlgoAPI_Common common(a.shape.Moved(Move(a.at)), b.shape.Moved(Move(b.at)));
    GProp_GProps props;
    BRepGProp::VolumeProperties(common.Shape(), props);
    return props.Mass();
}

// The summary's clash lines after the totals' counts of pairs checked, which partitions
// add up.
std::string PairLines(const std::string& summary)
{
    // Keeps the text from "clashes" up to the second comma, drops the count between that comma and
    // " pairs whose boxes meet", and keeps the rest up to the voxel pass line. The result is empty
    // when either of the first two markers is absent, so a caller must rule out empty before
    // comparing two results.
    const std::size_t start = summary.find("clashes");
    const std::size_t counted = summary.find(" pairs whose boxes meet", start);
    return start == std::string::npos || counted == std::string::npos
               ? std::string()
               : summary.substr(start, summary.find(',', summary.find(',', start) + 1) - start) +
                     summary.substr(counted, summary.find("  voxel pass", counted) - counted);
}

// Each call overwrites out.hxb in the same folder, and only the number of jobs varies. The status
// is checked with EXPECT because ASSERT cannot be used in a function that returns a value.
nlohmann::json ClashRun(const ScratchDir& dir, const std::string& jobs)
{
    const ToolRun run = RunVoxelize(
        {"parts.step", "--levels", "8", "--clash", "--jobs", jobs, "-o", "out.hxb", "--json"},
        dir.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    return nlohmann::json::parse(run.out, nullptr, false)["runs"][0];
}

// The assembly of the first test: part i is the tool's i-th part.
const std::vector<Placed>& MixedParts()
{
    // Parts 0 and 1 share a box of 3.7 by 7.3 by 8.1. Cylinder 4 has its axis at y = 5.4 and
    // radius 3, so it reaches y = 8.4, just where box 5 begins, and they meet along the line x =
    // 30.1. Moving or reordering a part means updating the index pairs in the first test.
    static const std::vector<Placed> parts = {
        {Box(10, 10, 10), gp_Vec(0, 0, 0)},        // 0
        {Box(10, 10, 10), gp_Vec(6.3, 2.7, 1.9)},  // 1 overlaps 0
        {Box(5, 10, 10), gp_Vec(-5, 0, 0)},        // 2 touches 0 on a face
        {Cylinder(3, 10), gp_Vec(27, 5, 0)},       // 3
        {Cylinder(3, 10), gp_Vec(30.1, 5.4, 3.2)}, // 4 overlaps 3
        {Box(6, 6, 6), gp_Vec(30, 8.4, 0)},        // 5 touches 4 along a line
        {Box(8, 8, 8), gp_Vec(0, 30, 0)},          // 6 apart from all
        {Box(4, 4, 4), gp_Vec(0, 26, 0)},          // 7 touches 6 on a face
    };
    return parts;
}

// Gives a null value when the opening tag or the closing tag after it is absent.
nlohmann::json PageData(const std::string& page)
{
    const std::string open = "<script id=\"voxel-data\" type=\"application/json\">";
    const std::size_t from = page.find(open);
    const std::size_t to = page.find("</script>", from);
    return from == std::string::npos || to == std::string::npos
               ? nlohmann::json()
               : nlohmann::json::parse(page.substr(from + open.size(), to - from - open.size()));
}

// The centres (mm) of the finest cells of base64 nodes: varints k, x, y, z each.
std::vector<gp_Pnt> NodeCellCentres(const std::string& base64, const nlohmann::json& data)
{
    // Each byte carries seven bits, lowest group first, and a set high bit means more follow: 0x85
    // 0x02 gives 5 + (2 << 7) = 261. The last slot is always the number being built, so a finished
    // number opens a new one.
    std::vector<std::uint64_t> v(1, 0);
    unsigned int shift = 0;
    for (const unsigned char byte : FromBase64(base64))
    {
        v.back() |= static_cast<std::uint64_t>(byte & 0x7Fu) << shift;
        shift = byte < 0x80u ? 0 : shift + 7;
        if (byte < 0x80u)
        {
            v.push_back(0);
        }
    }
    // Drops the slot opened after the last complete number. Empty input leaves no numbers at all,
    // and so no centres.
    v.pop_back();
    const double half = data["halfSize"].get<double>();
    // The root cube's side divided by two to the number of levels: 8 levels make 256 cells along
    // an edge.
    const double side = 2.0 * half / static_cast<double>(1u << data["levels"].size());
    std::vector<gp_Pnt> centres;
    for (std::size_t i = 0; i + 3 < v.size(); i += 4)
    {
        // A node of k stands for a block of 2^k finest cells along each edge, so k = 1 expands to
        // 8 cells and k = 0 to one.
        const std::uint64_t n = std::uint64_t{1} << v[i];
        for (std::uint64_t c = 0; c < n * n * n; ++c)
        {
            double at[3];
            for (int a = 0; a < 3; ++a)
            {
                // The counter c is read as three digits in base n, x fastest. With n = 2, c = 5
                // gives the offsets 1, 0, 1, so a node at x = 3 yields the cell 3 * 2 + 1 = 7.
                const std::uint64_t cell = v[i + 1 + a] * n + (c / (a == 0   ? 1
                                                                    : a == 1 ? n
                                                                             : n * n)) %
                                                                  n;
                // Measured from the cube's low corner, with half a cell added to reach the middle.
                at[a] = data["center"][a].get<double>() - half +
                        (static_cast<double>(cell) + 0.5) * side;
            }
            centres.emplace_back(at[0], at[1], at[2]);
        }
    }
    return centres;
}

} // namespace

// Pairs are matched by part index and not by their place in the report, so the sets check which
// pairs exist and the volumes are checked one overlap at a time.
TEST(VoxelizeClash, OverlapsBracketTheBooleanCommonTouchesAndSeparatesAreTold)
{
    const std::vector<Placed>& parts = MixedParts();
    // Pairs by part index: the overlaps and the touches; every other pair is apart.
    const std::set<std::pair<int, int>> overlaps = {{0, 1}, {3, 4}};
    // Some pairs have the higher index first; they are put in order before the comparison below.
    const std::set<std::pair<int, int>> touches = {{2, 0}, {7, 6}, {5, 4}};
    ScratchDir dir;
    WriteAssembly(parts, dir / "parts.step");
    const nlohmann::json run = ClashRun(dir, "1");
    ASSERT_TRUE(run.contains("clash")) << run.dump();
    const nlohmann::json& clash = run["clash"];
    ASSERT_EQ(clash["parts"].size(), parts.size());
    std::map<std::string, int> index;
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        // Relies on the report listing its parts in the order they were written. An id missing
        // from this map makes the lookups below throw, which fails the test.
        index[clash["parts"][i].get<std::string>()] = static_cast<int>(i);
    }
    std::set<std::pair<int, int>> seenOverlaps;
    std::set<std::pair<int, int>> seenTouches;
    for (const nlohmann::json& pair : clash["pairs"])
    {
        const int a = index.at(pair["a"].get<std::string>());
        const int b = index.at(pair["b"].get<std::string>());
        // The lower index goes first, since either part of a pair may be reported as a.
        const std::pair<int, int> key = {std::min(a, b), std::max(a, b)};
        if (pair["kind"] == "touch")
        {
            EXPECT_EQ(pair["overlap_cells"], 0);
            seenTouches.insert(key);
            continue;
        }
        seenOverlaps.insert(key);
        // For parts 0 and 1 this is about 218.78 cubic millimetres. The overlap cells alone must
        // stay below it, and the upper bound must reach at least 218.56.
        const double common =
            CommonVolume(parts[static_cast<std::size_t>(a)], parts[static_cast<std::size_t>(b)]);
        // Meshed cylinders lie inside the true ones: allow the chords' sliver above.
        EXPECT_LE(pair["overlap_volume_mm3"].get<double>(), common);
        EXPECT_GE(pair["overlap_volume_max_mm3"].get<double>(), common * 0.999);
        EXPECT_LT(pair["overlap_volume_mm3"].get<double>(), common)
            << "a band, not a point: the contact cells";
    }
    std::set<std::pair<int, int>> expectedTouches;
    for (const auto& [a, b] : touches)
    {
        expectedTouches.insert({std::min(a, b), std::max(a, b)});
    }
    // Equality of the sets also covers the parts that stand apart: any extra pair in the report
    // would fail here.
    EXPECT_EQ(seenOverlaps, overlaps);
    EXPECT_EQ(seenTouches, expectedTouches);
    // Largest overlap first.
    ASSERT_GE(clash["pairs"].size(), 2u);
    // Touches have no overlap cells, so with two overlaps in this assembly both must come before
    // them.
    EXPECT_GE(clash["pairs"][0]["overlap_cells"], clash["pairs"][1]["overlap_cells"]);
    // The whole clash object is compared, with its counts, volumes and the order of its pairs.
    for (const char* jobs : {"2", "7"})
    {
        EXPECT_EQ(ClashRun(dir, jobs)["clash"], clash) << "--jobs " << jobs;
    }
}

TEST(VoxelizeClash, PartitionsMergedGiveTheWholeRunsPairs)
{
    // One overlap, between the first two boxes, and two touches: the cylinder reaches x = 0, the
    // side of the first box, and the last box starts at x = 16.3, where the second ends.
    const std::vector<Placed> parts = {
        {Box(10, 10, 10), gp_Vec(0, 0, 0)},
        {Box(10, 10, 10), gp_Vec(6.3, 2.7, 1.9)},
        {Cylinder(3, 10), gp_Vec(-3, 5, 2)},
        {Box(5, 10, 10), gp_Vec(16.3, 2.7, 1.9)},
    };
    ScratchDir dir;
    WriteAssembly(parts, dir / "parts.step");
    // Every run shares the root cube and the levels, so the partitions lie on one grid. The
    // position of --clash matters, because it is erased by index further down.
    const std::vector<std::string> common = {"parts.step",  "--levels", "7",      "--root",
                                             "-4,-1,-1,24", "--clash",  "--jobs", "3"};
    std::vector<std::string> whole = common;
    // Only this run asks for attributes. The partitions have none, and neither has the container
    // merged from them.
    whole.insert(whole.end(), {"-o", "whole.hxb", "--attributes", "--html", "live.html"});
    const ToolRun one = RunVoxelize(whole, dir.Path());
    ASSERT_EQ(one.status, 0) << one.err;
    std::vector<std::string> inputs = {"merge", "--clash", "-o", "merged.hxb"};
    // Depth 1 splits the root cube into eight parts, numbered 0 to 7, and all are needed to match
    // the whole run.
    for (int p = 0; p < 8; ++p)
    {
        std::vector<std::string> args = common;
        const std::string name = "p" + std::to_string(p) + ".hxb";
        args.insert(args.end(), {"--partition", "1/" + std::to_string(p), "-o", name, "-q"});
        ASSERT_EQ(RunVoxelize(args, dir.Path()).status, 0);
        inputs.push_back(name);
    }
    const ToolRun merged = RunVoxelize(inputs, dir.Path());
    ASSERT_EQ(merged.status, 0) << merged.err;
    // Without this, two summaries lacking the clash lines would both give an empty string and
    // compare equal.
    ASSERT_NE(PairLines(one.out), "") << one.out;
    EXPECT_NE(one.out.find("overlap"), std::string::npos);
    EXPECT_NE(one.out.find("touch"), std::string::npos);
    // The added marker ends the cut in case the merge prints no voxel pass line.
    EXPECT_EQ(PairLines(merged.out + "  voxel pass"), PairLines(one.out));
    // A part voxelised without --clash cannot join a clash merge.
    std::vector<std::string> plain = common;
    plain.erase(plain.begin() + 5); // --clash
    plain.insert(plain.end(), {"--partition", "1/0", "-o", "plain.hxb", "-q"});
    ASSERT_EQ(RunVoxelize(plain, dir.Path()).status, 0);
    const ToolRun refused =
        RunVoxelize({"merge", "--clash", "-o", "bad.hxb", "plain.hxb", "p1.hxb"}, dir.Path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("holds no clash report"), std::string::npos) << refused.err;
    // info's page of a clash container lists the run's pairs, without the shared cells
    // the container does not keep; that of a container without them has no clash list.
    const nlohmann::json live = PageData(ReadText(dir / "live.html"))["clash"];
    // The page written during the run has one entry of shared cells for each pair, unlike the
    // pages info writes below.
    ASSERT_EQ(live["cells"].size(), live["pairs"].size());
    for (const char* container : {"whole.hxb", "merged.hxb", "plain.hxb"})
    {
        SCOPED_TRACE(container);
        // Each pass overwrites info.html, so it has to be read before the next one.
        const ToolRun info =
            RunVoxelize({"info", container, "-q", "--html", "info.html"}, dir.Path());
        ASSERT_EQ(info.status, 0) << info.err;
        const nlohmann::json data = PageData(ReadText(dir / "info.html"));
        if (std::string(container) == "plain.hxb")
        {
            EXPECT_FALSE(data.contains("clash"));
            continue;
        }
        EXPECT_EQ(data["clash"]["pairs"], live["pairs"]);
        // The parts' numbers among the cells' parts come from the attributes' names.
        nlohmann::json numbered = live["parts"];
        for (nlohmann::json& part : numbered)
        {
            // Field 3 is the part's number among the cells' parts. It can be recovered from
            // whole.hxb, which has attributes; for merged.hxb it is 0.
            part[3] = std::string(container) == "whole.hxb" ? part[3].get<int>() : 0;
        }
        EXPECT_EQ(data["clash"]["parts"], numbered);
        EXPECT_EQ(data["clash"]["cellVolume"], live["cellVolume"]);
        EXPECT_TRUE(data["clash"]["cells"].empty());
    }
}

TEST(VoxelizeClash, PartsAreNamedByTheFilesNames)
{
    const std::vector<Placed> parts = {
        {Box(10, 10, 10), gp_Vec(0, 0, 0), "bolt"},
        {Box(10, 10, 10), gp_Vec(6.3, 2.7, 1.9), "nut \"M6\""}, // overlaps the bolt
    };
    ScratchDir dir;
    WriteAssembly(parts, dir / "parts.step", "frame");
    const std::vector<std::string> args = {"parts.step", "--levels", "7",
                                           "--clash",    "-o",       "out.hxb"};
    const ToolRun text = RunVoxelize(args, dir.Path());
    ASSERT_EQ(text.status, 0) << text.err;
    // The ids are node paths and the bracketed names are paths of names, starting at the
    // assembly's. The quotes around M6 appear as they are in the text.
    EXPECT_NE(text.out.find("overlap 0/1/2 (frame/bolt) and 0/1/3 (frame/nut \"M6\"): "),
              std::string::npos)
        << text.out;
    std::vector<std::string> jsonArgs = args;
    jsonArgs.push_back("--json");
    const ToolRun json = RunVoxelize(jsonArgs, dir.Path());
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json clash =
        nlohmann::json::parse(json.out, nullptr, false)["runs"][0]["clash"];
    ASSERT_EQ(clash["part_names"].size(), 2u) << json.out;
    // Parsing undoes the JSON escaping, so the name must come back with its plain quotes.
    EXPECT_EQ(clash["part_names"][0], (nlohmann::json{{"path", "frame/bolt"}, {"name", "bolt"}}));
    EXPECT_EQ(clash["part_names"][1],
              (nlohmann::json{{"path", "frame/nut \"M6\""}, {"name", "nut \"M6\""}}));
    ASSERT_EQ(clash["pairs"].size(), 1u);
    const nlohmann::json& pair = clash["pairs"][0];
    EXPECT_EQ(pair["kind"], "overlap");
    EXPECT_EQ(pair["a"], clash["parts"][0]) << "the node path stays the id";
    EXPECT_EQ(pair["a_names"], clash["part_names"][0]);
    EXPECT_EQ(pair["b_names"], clash["part_names"][1]);
}

// Ties three accounts of one run together: the JSON report, the page's clash list and the parts'
// own geometry. Parts and pairs are compared index by index, so their order is checked as well.
TEST(VoxelizeClash, ThePagesPairsAreTheReportsAndTheirSharedCellsLieInBothParts)
{
    const std::vector<Placed>& parts = MixedParts();
    ScratchDir dir;
    WriteAssembly(parts, dir / "parts.step");
    // Attributes are requested so that the page also lists the cells' parts, which the clash parts
    // are matched with below.
    const ToolRun run = RunVoxelize({"parts.step", "--levels", "8", "--clash", "--attributes", "-o",
                                     "out.hxb", "--json", "--html", "page.html"},
                                    dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json report =
        nlohmann::json::parse(run.out, nullptr, false)["runs"][0]["clash"];
    const nlohmann::json data = PageData(ReadText(dir / "page.html"));
    ASSERT_TRUE(data.contains("clash"));
    const nlohmann::json& clash = data["clash"];
    ASSERT_EQ(clash["parts"].size(), parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        EXPECT_EQ(clash["parts"][i][0], report["parts"][i]);
        // Every part draws an instance: the cells' parts are the same, in the same order.
        EXPECT_EQ(clash["parts"][i][3], i + 1);
        EXPECT_EQ(clash["parts"][i][1], data["attributes"]["parts"][i]["path"]);
    }
    ASSERT_EQ(clash["pairs"].size(), report["pairs"].size());
    ASSERT_EQ(clash["cells"].size(), report["pairs"].size()) << "a few pairs fit the cap";
    // The margin added below uses 256 cells along an edge, from --levels 8, and must change with
    // it. A cell's diagonal is about 1.73 sides, which the factor 1.8 covers.
    std::vector<Bnd_Box> boxes(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        BRepBndLib::Add(parts[i].shape.Moved(Move(parts[i].at)), boxes[i]);
        // A cell that meets a part's face reaches a cell beyond it: one cell's diagonal.
        boxes[i].Enlarge(2.0 * data["halfSize"].get<double>() / 256.0 * 1.8);
    }
    for (std::size_t p = 0; p < clash["pairs"].size(); ++p)
    {
        const nlohmann::json& pair = clash["pairs"][p];
        const nlohmann::json& expected = report["pairs"][p];
        SCOPED_TRACE("pair " + std::to_string(p));
        // The page refers to a part by its index in the parts list, while the report gives its id.
        EXPECT_EQ(clash["parts"][pair[0].get<std::size_t>()][0], expected["a"]);
        EXPECT_EQ(clash["parts"][pair[1].get<std::size_t>()][0], expected["b"]);
        EXPECT_EQ(pair[2], expected["overlap_cells"]);
        EXPECT_EQ(pair[3], expected["contact_cells"]);
        // The first string of a pair holds the overlap cells and the second the contact cells.
        const std::vector<gp_Pnt> overlap = NodeCellCentres(clash["cells"][p][0], data);
        const std::vector<gp_Pnt> contact = NodeCellCentres(clash["cells"][p][1], data);
        // Nodes are expanded to finest cells before counting, so a merged block of 8 counts as 8,
        // as in the report.
        EXPECT_EQ(overlap.size(), expected["overlap_cells"].get<std::size_t>());
        EXPECT_EQ(contact.size(), expected["contact_cells"].get<std::size_t>());
        std::size_t astray = 0;
        for (const std::vector<gp_Pnt>* cells : {&overlap, &contact})
        {
            for (const gp_Pnt& centre : *cells)
            {
                // A centre has to lie within both boxes. These are axis-aligned bounds, so for a
                // cylinder the corners around it are accepted too.
                astray += boxes[pair[0].get<std::size_t>()].IsOut(centre) ||
                                  boxes[pair[1].get<std::size_t>()].IsOut(centre)
                              ? 1
                              : 0;
            }
        }
        EXPECT_EQ(astray, 0u) << "shared cells outside the pair's parts";
    }
    // The page changes nothing in the report.
    const nlohmann::json plain = ClashRun(dir, "1");
    EXPECT_EQ(plain["clash"], report);
}
