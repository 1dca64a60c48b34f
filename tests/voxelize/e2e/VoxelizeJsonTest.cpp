// The JSON summary, parsed back: one object per command line, one entry per
// model with every field present (null where nothing was measured), numbers
// that agree with the model, and failures reported in place.
#include "ToolTestSupport.h"

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace tooltest;
using Json = nlohmann::json;

namespace
{

// Presence is tested with contains, which also accepts a key whose value is null, so a field that
// was not measured must still be written. The list is applied to a fresh run and to a container
// read back with info, but not to a run that failed.
const char* const kRunFields[] = {
    "input",
    "ok",
    "input_name",
    "units",
    "scale",
    "size_mm",
    "levels_by_default",
    "cad",
    "model_box_mm",
    "root_cube",
    "levels",
    "cells_per_level",
    "finest_cell_mm",
    "finest_cells",
    "occupied_volume_mm3",
    "triangles",
    "box",
    "times_ms",
    "outputs",
};

// The low corner lies at the origin, so a side of 16 spans 0 to 16 on each axis and is centred at
// 8, which the expected box and centre rely on.
void WriteCube(const ScratchDir& dir, const std::string& name, float side)
{
    const float lo[3] = {0.0f, 0.0f, 0.0f};
    WriteText(dir / name, AsciiStl(CubeTriangles(lo, side)));
}

// Both checks are non-fatal, so the caller gets the parsed value even after a failure. Exactly one
// newline is allowed, so an object spread over several lines or any extra line on stdout fails.
Json ParseOnlyObject(const ToolRun& run)
{
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << "one line: " << run.out;
    // With exceptions turned off, malformed text gives a discarded value, which the is_object
    // check below reports together with the raw output.
    Json all = Json::parse(run.out, nullptr, false);
    EXPECT_TRUE(all.is_object()) << run.out;
    return all;
}

// The sizes are chosen so that the results can be worked out by hand: 16 mm at 2 mm per cell is 8
// = 2^3 cells along a side, hence 3 levels and a root cube that coincides with the model's box.
TEST(VoxelizeJson, EveryFieldOfEveryRun)
{
    ScratchDir dir;
    WriteCube(dir, "cube.stl", 16.0f);
    const ToolRun run = RunVoxelize(
        {"cube.stl", "--size", "2", "--octree", "box", "--json", "--dump", "c.txt"}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    const Json all = ParseOnlyObject(run);
    EXPECT_EQ(all["tool"], "voxelize");
    EXPECT_EQ(all["exit_status"], 0);
    ASSERT_EQ(all["runs"].size(), 1u);
    const Json& r = all["runs"][0];
    for (const char* field : kRunFields)
    {
        EXPECT_TRUE(r.contains(field)) << field;
    }
    EXPECT_EQ(r["input"], "cube.stl");
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["size_mm"], 2.0);
    EXPECT_TRUE(r["units"]["declared"].is_null()) << "STL declares no unit";
    // With no declared unit one model unit counts as 1 mm, so the cube's 16 units are 16 mm.
    EXPECT_EQ(r["units"]["mm_per_unit"], 1.0);
    EXPECT_EQ(r["levels"], 3);
    EXPECT_EQ(r["root_cube"]["side_mm"], 16.0);
    EXPECT_EQ(r["root_cube"]["center"], Json::array({8.0, 8.0, 8.0}));
    EXPECT_EQ(r["model_box_mm"]["max"], Json::array({16.0, 16.0, 16.0}));
    EXPECT_EQ(r["finest_cell_mm"], 2.0);
    EXPECT_EQ(r["cells_per_level"].size(), 3u);
    // The cube's surface at 2 mm: 8^3 - 6^3 cells, each 8 mm3.
    EXPECT_EQ(r["finest_cells"], 512 - 216);
    EXPECT_EQ(r["occupied_volume_mm3"], 8.0 * (512 - 216));
    // Six square faces of two triangles each.
    EXPECT_EQ(r["triangles"]["read"], 12);
    EXPECT_EQ(r["triangles"]["non_finite"], 0);
    EXPECT_EQ(r["triangles"]["without_cell"], 0);
    // Levels count from 1 in every output: the box's below its root, as the tree's.
    EXPECT_EQ(r["box"]["levels"], r["levels"]);
    EXPECT_EQ(r["box"]["nodes_per_level"], r["cells_per_level"]);
    for (const char* phase : {"load", "measure", "voxels", "box", "write"})
    {
        EXPECT_TRUE(r["times_ms"][phase].is_number()) << phase;
    }
    // Fatal, because the checks below index the second entry. Only the dump is named on the
    // command line, yet two outputs are listed, with the dump last.
    ASSERT_EQ(r["outputs"].size(), 2u);
    EXPECT_EQ(r["outputs"][1]["path"], "c.txt");
    EXPECT_EQ(r["outputs"][1]["bytes"], ReadText(dir / "c.txt").size());
}

// The steps build on each other: the batch leaves good.hxb behind although no -o is given, and
// info then reads it.
TEST(VoxelizeJson, FailuresAndContainersReadBack)
{
    ScratchDir dir;
    WriteCube(dir, "good.stl", 16.0f);
    // One vertex and no face, under a name whose space and quotes the JSON has to carry intact.
    WriteText(dir / "bad \"name\".obj", "v 0 0 0\n");
    const ToolRun batch =
        RunVoxelize({"bad \"name\".obj", "good.stl", "--summary", "json"}, dir.Path());
    // One failed model makes the whole batch exit with 1, though the model after it is still
    // processed.
    EXPECT_EQ(batch.status, 1);
    const Json all = ParseOnlyObject(batch);
    EXPECT_EQ(all["exit_status"], 1);
    ASSERT_EQ(all["runs"].size(), 2u);
    EXPECT_EQ(all["runs"][0]["input"], "bad \"name\".obj") << "names are escaped, not broken";
    EXPECT_EQ(all["runs"][0]["ok"], false);
    EXPECT_TRUE(all["runs"][0]["error"].is_string());
    EXPECT_EQ(all["runs"][1]["ok"], true);
    EXPECT_EQ(all["runs"][1]["levels_by_default"], true);

    const ToolRun info = RunVoxelize({"info", "good.hxb", "--json"}, dir.Path());
    ASSERT_EQ(info.status, 0) << info.err;
    const Json read = ParseOnlyObject(info);
    const Json& r = read["runs"][0];
    for (const char* field : kRunFields)
    {
        EXPECT_TRUE(r.contains(field)) << field;
    }
    EXPECT_EQ(r["input_name"], "good.stl");
    // Neither --size nor --levels was given, so this is the count the default took in the batch,
    // recovered from the container.
    EXPECT_EQ(r["levels"], 8);
    EXPECT_TRUE(r["model_box_mm"].is_null()) << "a container does not keep the model's box";

    // Here -q wins over --json: the run succeeds and stdout stays empty.
    const ToolRun quiet = RunVoxelize({"good.stl", "--json", "-q", "-o", "q.hxb"}, dir.Path());
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
}

// A CAD file's reader facts, which the text summary gives, are in the JSON too.
TEST(VoxelizeJson, CadFilesCarryTheReadersFacts)
{
    const std::string step = "/usr/share/opencascade/data/step/screw.step";
    if (!Exists(step))
    {
        GTEST_SKIP() << "occt-misc is not installed";
    }
    ScratchDir dir;
    const ToolRun run = RunVoxelize({step, "--levels", "5", "-o", "s.hxb", "--json"}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    const ToolRun text = RunVoxelize({step, "--levels", "5", "-o", "t.hxb"}, dir.Path());
    // Held by value, since the parsed object is a temporary that is gone after this statement;
    // faces below then refers into this copy.
    const Json cad = ParseOnlyObject(run)["runs"][0]["cad"];
    ASSERT_TRUE(cad.is_object()) << run.out;
    const Json& faces = cad["faces"];
    // Rebuilds the text summary's wording from the JSON counts, so that both outputs must agree:
    // counts of 3, 2, 0 and 1 would give "3 planar, 2 cylinder, 0 curved pipe, 1 other".
    const std::string facesLine = std::to_string(faces["planar"].get<int>()) + " planar, " +
                                  std::to_string(faces["cylinder"].get<int>()) + " cylinder, " +
                                  std::to_string(faces["curved_pipe"].get<int>()) +
                                  " curved pipe, " + std::to_string(faces["other"].get<int>()) +
                                  " other";
    EXPECT_NE(text.out.find(facesLine), std::string::npos) << facesLine << "\n" << text.out;
    EXPECT_NE(text.out.find(std::to_string(cad["parts"].get<int>()) + ", " +
                            std::to_string(cad["instances"].get<int>()) + " instances"),
              std::string::npos)
        << text.out;
    EXPECT_GT(cad["deflection_mm"].get<double>(), 0.0);
    EXPECT_EQ(cad["angle_deg"], 30.0);
    EXPECT_TRUE(cad["unmeshed_faces"].is_number());
    // No model is named, so the tool runs on its built-in sample, which has no CAD facts to
    // report.
    const ToolRun mesh = RunVoxelize({"--json", "-o", "m.hxb"}, dir.Path());
    EXPECT_TRUE(ParseOnlyObject(mesh)["runs"][0]["cad"].is_null());
}

} // namespace
