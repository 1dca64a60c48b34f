// The CAD reader against OpenCASCADE itself and against a tree fed by hand.
// Real files Debian ships: every face OpenCASCADE finds is drawn, through the
// primitive of its surface's kind, once per instance. An assembly written
// here (two parts, one used three times under nested placements) voxelises
// byte for byte like its triangles placed by hand. A part and the STL that
// OpenCASCADE writes of the same triangulation give the same finest cells.
#include "read/CadLoader.h"
#include "QEL3DBoundingGP.h"
#include "QELGroupRep.h"
#include "QELRender.h"
#include "ToolTestSupport.h"
#include "base/Progress.h"
#include "result/VoxelCells.h"
#include "result/VoxelResult.h"
#include "scene/SceneBuild.h"
#include "scene/SceneData.h"
#include "scene/SceneRep.h"

#include <BRepAdaptor_Surface.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <IGESControl_Reader.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <STEPControl_Reader.hxx>
#include <StlAPI_Writer.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Quaternion.hxx>
#include <nlohmann/json.hpp>

#include <set>

using namespace tooltest;

// OpenCASCADE keeps process-wide tables (editors, driver tables, the STEP
// writer's caches) that it never frees; the leak checker is told so, for its
// libraries (libTK*) only.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libTK\n";
}

namespace
{

// Faces by kind (face, planar, cylinder, pipe) of a whole file as
// OpenCASCADE's plain readers flatten it: one entry per placed face.
std::array<int, kMeshKindCount> FlatFaceKinds(const std::string& path, bool iges)
{
    TopoDS_Shape shape;
    if (iges)
    {
        IGESControl_Reader reader;
        reader.ReadFile(path.c_str());
        reader.TransferRoots();
        shape = reader.OneShape();
    }
    else
    {
        STEPControl_Reader reader;
        reader.ReadFile(path.c_str());
        reader.TransferRoots();
        shape = reader.OneShape();
    }
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    std::array<int, kMeshKindCount> kinds = {0, 0, 0, 0};
    for (int i = 1; i <= faces.Extent(); ++i)
    {
        switch (BRepAdaptor_Surface(TopoDS::Face(faces(i))).GetType())
        {
        case GeomAbs_Plane:
            ++kinds[1];
            break;
        case GeomAbs_Cylinder:
            ++kinds[2];
            break;
        case GeomAbs_Torus:
            ++kinds[3];
            break;
        default:
            ++kinds[0];
            break;
        }
    }
    return kinds;
}

// Counts the draw calls of each kind, as the capture sees them.
class KindRecorder : public QELRender
{
public:
    // The base copies the support before any member of ours exists, so it cannot be one.
    KindRecorder() : QELRender(QELSupport(100, 100, nullptr)) {}
    void Draw3DFace(QEL3DFaceGP&) override { ++kinds[0]; }
    void Draw3DPlanarFace(QEL3DPlanarFaceGP&) override { ++kinds[1]; }
    void Draw3DCylinder(QEL3DCylinderGP&, int) override { ++kinds[2]; }
    void Draw3DCurvedPipe(QEL3DCurvedPipeGP&) override { ++kinds[3]; }
    std::array<int, kMeshKindCount> kinds = {0, 0, 0, 0};
};

CadMeshing Coarse()
{
    CadMeshing m;
    m.levels = 6;
    return m;
}

TEST(CadLoader, RealFilesDrawEveryFaceOnceThroughItsKind)
{
    const char* const files[] = {
        "/usr/share/opencascade/data/step/linkrods.step",
        "/usr/share/opencascade/data/step/screw.step",
        "/usr/share/opencascade/data/iges/bearing.iges",
        "/usr/share/opencascade/data/iges/hammer.iges",
        "/usr/share/kicad/demos/stickhub/3dmodels/APHB1608.step",
        "/usr/share/kicad/demos/stickhub/3dmodels/JST_SH_SM04B-SRSS-TB.STEP",
    };
    int read = 0;
    for (const char* path : files)
    {
        SCOPED_TRACE(path);
        if (!Exists(path))
        {
            continue;
        }
        ++read;
        SceneData data;
        Progress progress(false);
        std::string error;
        ASSERT_TRUE(ReadCadModel(path, Coarse(), data, progress, error)) << error;
        EXPECT_GE(data.facts.parts, 1u);
        EXPECT_GE(data.facts.instances, data.facts.parts);
        // Every file here is in millimetres, and STEP and IGES name the unit alike.
        EXPECT_EQ(data.facts.unit, "millimetre");

        Scene scene;
        ASSERT_TRUE(scene.Begin(1.0f));
        ASSERT_TRUE(BuildScene(data, scene, error)) << error;
        KindRecorder recorder;
        scene.GetRoot()->Draw(recorder, 1);
        const bool iges = std::string(path).find(".iges") != std::string::npos;
        const std::array<int, kMeshKindCount> expected = FlatFaceKinds(path, iges);
        // Unmeshed faces are not drawn; every file here meshes whole.
        EXPECT_EQ(data.facts.unmeshedFaces, 0u);
        EXPECT_EQ(recorder.kinds, expected) << "face, planar, cylinder, pipe";
        if (data.facts.instances == data.facts.parts)
        {
            for (int k = 0; k < kMeshKindCount; ++k)
            {
                EXPECT_EQ(data.facts.facesByKind[k], static_cast<std::uint32_t>(expected[k]));
            }
        }
    }
    if (read == 0)
    {
        GTEST_SKIP() << "no STEP or IGES sample installed (occt-misc, kicad-demos)";
    }
}

// Two parts, B used three times: twice in a sub-assembly placed in the top
// assembly, once directly; A once. Placements are quarter turns and whole
// millimetres, so composing them in single precision is exact.
void WriteAssembly(const std::string& path)
{
    Handle(XCAFApp_Application) application = XCAFApp_Application::GetApplication();
    Handle(TDocStd_Document) document;
    application->NewDocument("MDTV-XCAF", document);
    Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
    const TDF_Label a = shapes->AddShape(BRepPrimAPI_MakeBox(8.0, 4.0, 2.0).Shape(), false);
    const TDF_Label b = shapes->AddShape(BRepPrimAPI_MakeCylinder(2.0, 6.0).Shape(), false);
    // The box is red; the cylinder has no colour.
    XCAFDoc_DocumentTool::ColorTool(document->Main())
        ->SetColor(a, Quantity_Color(1.0, 0.0, 0.0, Quantity_TOC_sRGB), XCAFDoc_ColorGen);
    const auto place = [](double x, double y, double z, double quarterTurnsAboutZ)
    {
        gp_Trsf t;
        t.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), quarterTurnsAboutZ * M_PI / 2);
        gp_Trsf move;
        move.SetTranslation(gp_Vec(x, y, z));
        return TopLoc_Location(move * t);
    };
    const TDF_Label top = shapes->NewShape();
    const TDF_Label sub = shapes->NewShape();
    shapes->AddComponent(sub, b, place(0, 0, 0, 0));
    shapes->AddComponent(sub, b, place(10, 0, 0, 1));
    shapes->AddComponent(top, sub, place(0, 20, 4, 2));
    // The lone cylinder's instance is blue: only the cells' colours see it.
    const TDF_Label lone = shapes->AddComponent(top, b, place(-12, 0, 0, 0));
    XCAFDoc_DocumentTool::ColorTool(document->Main())
        ->SetColor(lone, Quantity_Color(0.0, 0.0, 1.0, Quantity_TOC_sRGB), XCAFDoc_ColorGen);
    shapes->AddComponent(top, a, place(0, 0, 0, 3));
    shapes->UpdateAssemblies();
    STEPCAFControl_Writer writer;
    ASSERT_TRUE(writer.Transfer(document, STEPControl_AsIs));
    ASSERT_EQ(writer.Write(path.c_str()), IFSelect_RetDone);
    application->Close(document);
}

// The world triangles of a decoded scene, composing each node's matrix by
// hand (column-major, applied as the render does: M * (x, y, z, 1)).
std::vector<WorldTriangle> PlaceByHand(const SceneData& data)
{
    std::vector<std::array<float, 16>> world(data.nodes.size());
    for (std::size_t i = 0; i < data.nodes.size(); ++i)
    {
        const float* local = data.nodes[i].matrix;
        if (data.nodes[i].parent < 0)
        {
            std::copy(local, local + 16, world[i].begin());
            continue;
        }
        const std::array<float, 16>& up = world[static_cast<std::size_t>(data.nodes[i].parent)];
        for (int c = 0; c < 4; ++c)
        {
            for (int r = 0; r < 4; ++r)
            {
                float sum = 0.0f;
                for (int k = 0; k < 4; ++k)
                {
                    sum += up[4 * k + r] * local[4 * c + k];
                }
                world[i][4 * c + r] = sum;
            }
        }
    }
    std::vector<WorldTriangle> out;
    for (std::size_t i = 0; i < data.nodes.size(); ++i)
    {
        const std::array<float, 16>& m = world[i];
        for (const std::uint32_t index : data.nodes[i].meshes)
        {
            const SceneMesh& mesh = data.meshes[index];
            for (std::size_t t = 0; t < mesh.triangles.size(); t += 3)
            {
                WorldTriangle w;
                for (int corner = 0; corner < 3; ++corner)
                {
                    const float* p =
                        &mesh.vertices[3 * static_cast<std::size_t>(mesh.triangles[t + corner])];
                    for (int r = 0; r < 3; ++r)
                    {
                        w.v[3 * corner + r] =
                            m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
                    }
                }
                const float* n = &mesh.normals[3 * static_cast<std::size_t>(mesh.triangles[t])];
                std::copy(n, n + 3, w.n);
                out.push_back(w);
            }
        }
    }
    return out;
}

TEST(CadLoader, AssemblyVoxelisesLikeItsTrianglesPlacedByHand)
{
    ScratchDir dir;
    WriteAssembly(dir / "assembly.step");
    CadMeshing meshing;
    meshing.deflectionInMM = 0.25;
    SceneData data;
    Progress progress(false);
    std::string error;
    ASSERT_TRUE(ReadCadModel(dir / "assembly.step", meshing, data, progress, error)) << error;
    EXPECT_EQ(data.facts.parts, 2u);
    EXPECT_EQ(data.facts.instances, 4u);
    EXPECT_EQ(data.facts.facesByKind[1], 6u + 2u) << "the box's and the cylinder's planes";
    EXPECT_EQ(data.facts.facesByKind[2], 1u);
    // The cylinder is stored once, in its own coordinates, and drawn three times.
    std::map<std::vector<std::uint32_t>, int> uses;
    for (const SceneNode& node : data.nodes)
    {
        if (!node.meshes.empty())
        {
            ++uses[node.meshes];
        }
    }
    ASSERT_EQ(uses.size(), 2u);
    EXPECT_EQ(uses.rbegin()->second + uses.begin()->second, 4);
    EXPECT_TRUE(uses.begin()->second == 3 || uses.rbegin()->second == 3);

    std::size_t coloured = 0;
    for (const SceneMesh& mesh : data.meshes)
    {
        if (mesh.hasColor)
        {
            ++coloured;
            EXPECT_EQ(mesh.rgba, 0xFF0000FFu) << "the box's red as RGBA";
        }
    }
    EXPECT_EQ(coloured, 6u) << "the red box's six faces, and none of the cylinder's";

    const std::vector<WorldTriangle> world = PlaceByHand(data);
    // Every placement took effect: the lone cylinder reaches x = -14, the
    // turned box y = -8, the raised sub-assembly y = 22 and z = 10.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (const WorldTriangle& t : world)
    {
        for (int i = 0; i < 9; ++i)
        {
            lo[i % 3] = std::min(lo[i % 3], t.v[i]);
            hi[i % 3] = std::max(hi[i % 3], t.v[i]);
        }
    }
    const float expectLo[3] = {-14.0f, -8.0f, 0.0f}, expectHi[3] = {4.0f, 22.0f, 10.0f};
    for (int a = 0; a < 3; ++a)
    {
        EXPECT_NEAR(lo[a], expectLo[a], 0.1f) << "axis " << a;
        EXPECT_NEAR(hi[a], expectHi[a], 0.1f) << "axis " << a;
    }
    const VoxelResult expected = ReferenceResult(world, 0.5f, true);
    const ToolRun run = RunVoxelize({"assembly.step", "--size", "0.5", "--deflection", "0.25",
                                     "--octree", "box", "-o", "out.hxb", "--dump", "out.txt"},
                                    dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("parts             2, 4 instances"), std::string::npos) << run.out;
    EXPECT_EQ(DumpBody(ReadText(dir / "out.txt")), DumpBody(FormatDump(expected)));
}

// A filled run measures the model by its solids, every instance once: the box (8 x 4 x 2)
// and three cylinders (radius 2, height 6), exactly, in the scaled model's millimetres;
// the reader measures nothing unless asked.
TEST(CadLoader, FilledRunTakesTheSolidsMassProperties)
{
    ScratchDir dir;
    WriteAssembly(dir / "assembly.step");
    const double exact = 64.0 + 3.0 * M_PI * 4.0 * 6.0;
    for (const bool asked : {false, true})
    {
        CadMeshing meshing = Coarse();
        meshing.volume = asked;
        SceneData data;
        Progress progress(false);
        std::string error;
        ASSERT_TRUE(ReadCadModel(dir / "assembly.step", meshing, data, progress, error)) << error;
        EXPECT_EQ(data.facts.hasSolidVolume, asked);
        EXPECT_NEAR(data.facts.solidVolumeMM3, asked ? exact : 0.0, 1e-6 * exact);
    }
    const ToolRun run = RunVoxelize(
        {"assembly.step", "--scale", "2", "--levels", "5", "--fill", "-o", "out.hxb", "--json"},
        dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json interior =
        nlohmann::json::parse(run.out, nullptr, false)["runs"][0]["interior"];
    EXPECT_EQ(interior["model_volume_from"], "solids");
    EXPECT_NEAR(interior["model_volume_mm3"].get<double>(), 8.0 * exact, 1e-6 * exact);
    const ToolRun text =
        RunVoxelize({"assembly.step", "--levels", "5", "--fill", "-o", "out.hxb"}, dir.Path());
    EXPECT_NE(text.out.find(" mm3 by its solids' mass properties"), std::string::npos) << text.out;
}

// The last level's occupancy line of a dump (the finest cells' bytes).
std::string FinestLevelBytes(const std::string& dump)
{
    std::istringstream in(dump);
    std::string line, last;
    bool next = false;
    while (std::getline(in, line) && line != "end tree")
    {
        if (next)
        {
            last = line;
        }
        next = line.rfind("level ", 0) == 0;
    }
    return last;
}

// Through the tool with --attributes: each of the four instances is a part of its own, the
// red box's cells are red, the lone cylinder's blue (its instance's colour) and the other
// cylinders' have no colour.
TEST(CadLoader, AssemblyInstancesAreTheCellsParts)
{
    ScratchDir dir;
    WriteAssembly(dir / "assembly.step");
    const ToolRun run = RunVoxelize(
        {"assembly.step", "--size", "0.5", "--attributes", "-o", "a.hxb", "-q"}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    const VoxelResult result = ReadResultFile(dir / "a.hxb");
    const CellAttributes& a = result.attributes;
    ASSERT_EQ(a.parts.size(), 4u) << "one part per instance";
    CellSet cells;
    std::string error;
    ASSERT_TRUE(ExtractFinestCells(result.tree, cells, error)) << error;
    ASSERT_EQ(cells.cells.size(), a.partOf.back().size());
    std::set<std::uint32_t> boxParts;
    std::set<std::uint32_t> cylinderParts;
    for (std::size_t i = 0; i < cells.cells.size(); ++i)
    {
        // The turned box spans x 0 to 4, y -8 to 0; the cylinders lie at x -12 and y 20.
        const QELMathPointf& c = cells.cells[i].center;
        const bool box = c.x > -5.0f && c.y < 5.0f;
        const bool lone = c.x < -5.0f && c.y < 5.0f;
        std::uint32_t rgba = 0;
        const bool coloured = a.Color(a.colorOf.size() - 1, i, rgba);
        EXPECT_EQ(coloured, box || lone) << "cell " << i;
        if (coloured)
        {
            EXPECT_EQ(rgba, box ? 0xFF0000FFu : 0x0000FFFFu) << "cell " << i;
        }
        (box ? boxParts : cylinderParts).insert(a.partOf.back()[i]);
    }
    EXPECT_EQ(boxParts.size(), 1u);
    EXPECT_EQ(cylinderParts.size(), 3u) << "the cylinder's three instances";
    EXPECT_EQ(boxParts.count(0) + cylinderParts.count(0), 0u) << "every cell has a part";
}

TEST(CadLoader, PartGivesTheCellsOfItsOwnStl)
{
    const std::string part = "/usr/share/opencascade/data/step/screw.step";
    if (!Exists(part))
    {
        GTEST_SKIP() << "occt-misc is not installed";
    }
    ScratchDir dir;
    STEPControl_Reader reader;
    ASSERT_EQ(reader.ReadFile(part.c_str()), IFSelect_RetDone);
    reader.TransferRoots();
    const TopoDS_Shape shape = reader.OneShape();
    IMeshTools_Parameters parameters;
    parameters.Deflection = 0.05;
    parameters.Angle = 30.0 * M_PI / 180.0;
    parameters.InParallel = true;
    BRepMesh_IncrementalMesh mesher(shape, parameters);
    StlAPI_Writer stl;
    stl.ASCIIMode() = false;
    ASSERT_TRUE(stl.Write(shape, (dir / "screw.stl").c_str()));

    const std::vector<std::string> common = {"--levels", "7", "--deflection", "0.05", "-q"};
    std::vector<std::string> fromStep = {part, "--dump", "step.txt", "-o", "step.hxb"};
    std::vector<std::string> fromStl = {"screw.stl", "--dump", "stl.txt", "-o", "stl.hxb"};
    fromStep.insert(fromStep.end(), common.begin(), common.end());
    fromStl.insert(fromStl.end(), common.begin(), common.end());
    ASSERT_EQ(RunVoxelize(fromStep, dir.Path()).status, 0);
    ASSERT_EQ(RunVoxelize(fromStl, dir.Path()).status, 0);
    const std::string a = FinestLevelBytes(ReadText(dir / "step.txt"));
    const std::string b = FinestLevelBytes(ReadText(dir / "stl.txt"));
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b) << "the same triangles, pushed once or baked, give the same finest cells";
}

} // namespace
