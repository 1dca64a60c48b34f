// End-to-end runs of voxelize on model files the tests write, each checked
// against a QELVizVoxelTree (and box) fed the same world-space triangles
// directly: the dump of the tool's container must match the reference's, and
// reading the saved container back must give the very same dump. Flat models, whose
// planes lie in their box's faces, must keep their cells in both octrees.
#include "QELHXBContainer.h"
#include "QELVizFlatModels.h"
#include "ToolTestSupport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>

using namespace tooltest;

namespace
{

struct ModelFiles
{
    std::string model;                // file name inside the scratch folder
    std::vector<WorldTriangle> world; // what the library must see, in order
};

const float kCubeLow[3] = {3.0f, 5.0f, 7.0f};

ModelFiles StlCube(const ScratchDir& dir)
{
    const std::vector<WorldTriangle> cube = CubeTriangles(kCubeLow, 16.0f);
    WriteText(dir / "cube.stl", AsciiStl(cube));
    return {"cube.stl", cube};
}

// A bumpy height field of 20000 triangles, more than two of the scene's
// batches: the batches must hand the library the same triangles in the same
// order as the whole mesh would.
ModelFiles StlLargerThanABatch(const ScratchDir& dir)
{
    constexpr int kSide = 100;
    const auto height = [](int i, int j) { return static_cast<float>((i * 7 + j * 3) % 5); };
    std::vector<WorldTriangle> field;
    for (int i = 0; i < kSide; ++i)
    {
        for (int j = 0; j < kSide; ++j)
        {
            const float p[4][3] = {{float(i), float(j), height(i, j)},
                                   {float(i + 1), float(j), height(i + 1, j)},
                                   {float(i + 1), float(j + 1), height(i + 1, j + 1)},
                                   {float(i), float(j + 1), height(i, j + 1)}};
            for (const int c : {1, 2})
            {
                const float* a = p[0];
                const float* b = p[c];
                const float* d = p[c + 1];
                const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                const float v[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
                float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                              u[0] * v[1] - u[1] * v[0]};
                const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                for (float& x : n)
                {
                    x /= length;
                }
                field.push_back(Tri(a, b, d, n));
            }
        }
    }
    WriteText(dir / "field.stl", AsciiStl(field));
    return {"field.stl", field};
}

// Two quads with their own normals; triangulation may pick either diagonal
// without changing what the tree records, since a quad's halves share their
// normal and area, and the smaller quad never ties with the larger.
ModelFiles ObjQuads(const ScratchDir& dir)
{
    WriteText(dir / "quads.obj", "v 0 0 1\nv 8 0 1\nv 8 8 1\nv 0 8 1\n"
                                 "v 8 0 1\nv 8 0 5\nv 8 8 5\nv 8 8 1\n"
                                 "vn 0 0 1\nvn 1 0 0\n"
                                 "f 1//1 2//1 3//1 4//1\nf 5//2 6//2 7//2 8//2\n");
    const float a[4][3] = {{0, 0, 1}, {8, 0, 1}, {8, 8, 1}, {0, 8, 1}};
    const float b[4][3] = {{8, 0, 1}, {8, 0, 5}, {8, 8, 5}, {8, 8, 1}};
    const float up[3] = {0, 0, 1}, side[3] = {1, 0, 0};
    return {"quads.obj",
            {Tri(a[0], a[1], a[2], up), Tri(a[0], a[2], a[3], up), Tri(b[0], b[1], b[2], side),
             Tri(b[0], b[2], b[3], side)}};
}

// A PLY with its own normals, and an OFF without any: the tool gives the
// triangle its face normal.
ModelFiles PlyTriangles(const ScratchDir& dir)
{
    WriteText(dir / "tris.ply", "ply\nformat ascii 1.0\nelement vertex 4\n"
                                "property float x\nproperty float y\nproperty float z\n"
                                "property float nx\nproperty float ny\nproperty float nz\n"
                                "element face 2\nproperty list uchar int vertex_indices\n"
                                "end_header\n"
                                "0 0 0 0 -1 0\n12 0 0 0 -1 0\n0 0 12 0 -1 0\n0 6 0 -1 0 0\n"
                                "3 0 1 2\n3 0 3 2\n");
    const float p[4][3] = {{0, 0, 0}, {12, 0, 0}, {0, 0, 12}, {0, 6, 0}};
    const float n[3] = {0, -1, 0};
    return {"tris.ply", {Tri(p[0], p[1], p[2], n), Tri(p[0], p[3], p[2], n)}};
}

ModelFiles OffTriangle(const ScratchDir& dir)
{
    WriteText(dir / "triangle.off", "OFF\n4 1 0\n2 2 2\n10 2 2\n10 10 2\n2 10 2\n3 0 1 2\n");
    const float p[3][3] = {{2, 2, 2}, {10, 2, 2}, {10, 10, 2}};
    const float n[3] = {0, 0, 1};
    return {"triangle.off", {Tri(p[0], p[1], p[2], n)}};
}

// Nested node transforms (COLLADA matrices are row-major): the outer node
// moves by (10, 0, 0), the inner one turns a quarter about z and scales by 2:
// x' = -2y + 5, y' = 2x + 7, z' = 2z + 1. Normals are left as the file has them.
ModelFiles ColladaNestedIn(const ScratchDir& dir, const std::string& unit)
{
    WriteText(dir / "nested.dae", R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset>)" + unit + R"(<up_axis>Y_UP</up_axis></asset>
  <library_geometries>
    <geometry id="quad" name="quad"><mesh>
      <source id="quad-pos"><float_array id="quad-pos-array" count="12">0 0 0 4 0 0 4 4 0 0 4 0</float_array>
        <technique_common><accessor source="#quad-pos-array" count="4" stride="3">
          <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
        </accessor></technique_common></source>
      <source id="quad-nrm"><float_array id="quad-nrm-array" count="12">0 0 1 0 0 1 0 0 1 0 0 1</float_array>
        <technique_common><accessor source="#quad-nrm-array" count="4" stride="3">
          <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
        </accessor></technique_common></source>
      <vertices id="quad-vtx"><input semantic="POSITION" source="#quad-pos"/><input semantic="NORMAL" source="#quad-nrm"/></vertices>
      <triangles count="2"><input semantic="VERTEX" source="#quad-vtx" offset="0"/><p>0 1 2 0 2 3</p></triangles>
    </mesh></geometry>
  </library_geometries>
  <library_visual_scenes><visual_scene id="scene">
    <node id="outer"><matrix>1 0 0 10 0 1 0 0 0 0 1 0 0 0 0 1</matrix>
      <node id="inner"><matrix>0 -2 0 5 2 0 0 7 0 0 2 1 0 0 0 1</matrix><instance_geometry url="#quad"/></node>
    </node>
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)");
    const float p[4][3] = {{15, 7, 1}, {15, 15, 1}, {7, 15, 1}, {7, 7, 1}};
    const float n[3] = {0, 0, 1};
    return {"nested.dae", {Tri(p[0], p[1], p[2], n), Tri(p[0], p[2], p[3], n)}};
}

// Without <unit> the file is in metres; --scale 1 overrides that.
ModelFiles ColladaNested(const ScratchDir& dir)
{
    return ColladaNestedIn(dir, "");
}

// The world triangles in millimetres for a file in units of `unitInMM`.
ModelFiles InMillimetres(ModelFiles files, float unitInMM)
{
    for (WorldTriangle& t : files.world)
    {
        for (float& v : t.v)
        {
            v *= unitInMM;
        }
    }
    return files;
}

ModelFiles ColladaInCentimetres(const ScratchDir& dir)
{
    return InMillimetres(ColladaNestedIn(dir, R"(<unit meter="0.01" name="centimeter"/>)"), 10.0f);
}

// A cube of eight shared vertices and no normals: each triangle must carry
// its own face normal (from its winding), even where one vertex starts
// triangles of three different faces.
ModelFiles ObjCubeWithoutNormals(const ScratchDir& dir)
{
    std::vector<WorldTriangle> cube = CubeTriangles(kCubeLow, 16.0f);
    std::vector<std::array<float, 3>> vertices;
    std::string faces;
    for (WorldTriangle& t : cube)
    {
        faces += "f";
        for (int corner = 0; corner < 3; ++corner)
        {
            const std::array<float, 3> p = {t.v[3 * corner], t.v[3 * corner + 1],
                                            t.v[3 * corner + 2]};
            auto at = std::find(vertices.begin(), vertices.end(), p);
            if (at == vertices.end())
            {
                at = vertices.insert(vertices.end(), p);
            }
            faces += " " + std::to_string(at - vertices.begin() + 1);
        }
        faces += "\n";
        const float u[3] = {t.v[3] - t.v[0], t.v[4] - t.v[1], t.v[5] - t.v[2]};
        const float w[3] = {t.v[6] - t.v[0], t.v[7] - t.v[1], t.v[8] - t.v[2]};
        const float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                            u[0] * w[1] - u[1] * w[0]};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 3; ++k)
        {
            t.n[k] = n[k] / length;
        }
    }
    std::string text;
    for (const std::array<float, 3>& p : vertices)
    {
        text += "v " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " +
                std::to_string(p[2]) + "\n";
    }
    WriteText(dir / "cube.obj", text + faces);
    return {"cube.obj", cube};
}

void AppendFloats(std::string& bin, std::initializer_list<float> values)
{
    for (const float v : values)
    {
        char bytes[4];
        std::memcpy(bytes, &v, 4);
        bin.append(bytes, 4);
    }
}

// One mesh (two triangles meeting at vertex 0) used by two nodes under a
// parent that scales by 2 and moves by (1, 2, 3); the second node moves the
// mesh by (8, 0, 0) first. Each triangle carries the normal of its first
// vertex, as the render takes it.
ModelFiles GltfShared(const ScratchDir& dir)
{
    const float n[3] = {0.6f, 0.0f, 0.8f};
    std::string bin;
    AppendFloats(bin, {0, 0, 0, 6, 0, 0, 0, 0, 6, 0, 6, 0});
    AppendFloats(bin, {n[0], n[1], n[2], n[0], n[1], n[2], n[0], n[1], n[2], n[0], n[1], n[2]});
    const unsigned short indices[6] = {0, 1, 2, 0, 3, 2};
    bin.append(reinterpret_cast<const char*>(indices), sizeof indices);
    WriteText(dir / "shared.bin", bin);
    WriteText(dir / "shared.gltf", R"({
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0]}],
  "nodes": [
    {"matrix": [2,0,0,0, 0,2,0,0, 0,0,2,0, 1,2,3,1], "children": [1, 2]},
    {"mesh": 0},
    {"mesh": 0, "matrix": [1,0,0,0, 0,1,0,0, 0,0,1,0, 8,0,0,1]}
  ],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": 2}]}],
  "buffers": [{"uri": "shared.bin", "byteLength": 108}],
  "bufferViews": [
    {"buffer": 0, "byteOffset": 0, "byteLength": 48},
    {"buffer": 0, "byteOffset": 48, "byteLength": 48},
    {"buffer": 0, "byteOffset": 96, "byteLength": 12}
  ],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [0,0,0], "max": [6,6,6]},
    {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC3"},
    {"bufferView": 2, "componentType": 5123, "count": 6, "type": "SCALAR"}
  ]
})");
    ModelFiles files{"shared.gltf", {}};
    const float local[4][3] = {{0, 0, 0}, {6, 0, 0}, {0, 0, 6}, {0, 6, 0}};
    for (const float shift : {0.0f, 8.0f})
    {
        float w[4][3];
        for (int v = 0; v < 4; ++v)
        {
            w[v][0] = (local[v][0] + shift) * 2.0f + 1.0f;
            w[v][1] = local[v][1] * 2.0f + 2.0f;
            w[v][2] = local[v][2] * 2.0f + 3.0f;
        }
        files.world.push_back(Tri(w[0], w[1], w[2], n));
        files.world.push_back(Tri(w[0], w[3], w[2], n));
    }
    return files;
}

// glTF is in metres.
ModelFiles GltfSharedInMillimetres(const ScratchDir& dir)
{
    return InMillimetres(GltfShared(dir), 1000.0f);
}

struct ModelCase
{
    const char* name;
    std::function<ModelFiles(const ScratchDir&)> write;
    std::vector<std::string> options;
    float sizeInMM; // the size the tree must be built with; 0 = from --levels
    int levels;     // the --levels value when sizeInMM is 0
    bool withBox;
    // Compare cells and normals only: a unit of 0.01 composed with 1000 puts
    // the root centre an ulp away from the reference's (109.999985 for 110).
    bool cellsOnly = false;
};

// Names the case in test lists and failure messages instead of dumping its bytes.
void PrintTo(const ModelCase& c, std::ostream* os)
{
    *os << c.name;
}

// A dump's body without the lines that carry the root cube's floats.
std::string CellLines(const std::string& body)
{
    std::istringstream in(body);
    std::string line, out;
    while (std::getline(in, line))
    {
        if (line.rfind("tree ", 0) != 0 && line.rfind("box ", 0) != 0)
        {
            out += line + "\n";
        }
    }
    return out;
}

class VoxelizeModel : public ::testing::TestWithParam<ModelCase>
{
};

float ExtentOf(const std::vector<WorldTriangle>& world)
{
    float lo[3] = {world[0].v[0], world[0].v[1], world[0].v[2]};
    float hi[3] = {lo[0], lo[1], lo[2]};
    for (const WorldTriangle& t : world)
    {
        for (int i = 0; i < 9; ++i)
        {
            lo[i % 3] = std::fmin(lo[i % 3], t.v[i]);
            hi[i % 3] = std::fmax(hi[i % 3], t.v[i]);
        }
    }
    return std::fmax(std::fmax(hi[0] - lo[0], hi[1] - lo[1]), hi[2] - lo[2]);
}

TEST_P(VoxelizeModel, MatchesTreeFedTheSameWorldTriangles)
{
    const ModelCase& c = GetParam();
    ScratchDir dir;
    const ModelFiles files = c.write(dir);
    std::vector<std::string> args = {files.model, "-o", "out.hxb", "--dump", "out.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = RunVoxelize(args, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "")
        << "nothing but errors may reach a standard error that is not a terminal";
    EXPECT_NE(run.out.find("input triangles   " + std::to_string(files.world.size())),
              std::string::npos)
        << run.out;

    const float size =
        c.sizeInMM > 0.0f ? c.sizeInMM : std::ldexp(ExtentOf(files.world), -c.levels);
    const VoxelResult expected = ReferenceResult(files.world, size, c.withBox);
    if (c.levels > 0)
    {
        EXPECT_EQ(expected.tree.nbLevels, static_cast<unsigned int>(c.levels));
    }
    ASSERT_GE(expected.tree.nbLevels, 2u) << "a case must reach below the root to mean anything";
    const std::string dump = ReadText(dir / "out.txt");
    if (c.cellsOnly)
    {
        EXPECT_EQ(CellLines(DumpBody(dump)), CellLines(DumpBody(FormatDump(expected))));
    }
    else
    {
        EXPECT_EQ(DumpBody(dump), DumpBody(FormatDump(expected)));
    }

    const ToolRun info = RunVoxelize({"info", "out.hxb", "--dump", "again.txt"}, dir.Path());
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(ReadText(dir / "again.txt"), dump) << "the saved container must give the run's dump";
}

INSTANTIATE_TEST_SUITE_P(
    Files, VoxelizeModel,
    ::testing::Values(
        ModelCase{"StlCube", StlCube, {"--size", "2"}, 2.0f, 0, false},
        ModelCase{"StlCubeWithBox", StlCube, {"--size", "2", "--octree", "box"}, 2.0f, 0, true},
        ModelCase{"StlCubeReadInProcess", StlCube, {"--size", "2", "--no-isolate"}, 2.0f, 0, false},
        ModelCase{"StlCubeLevels", StlCube, {"--levels", "4"}, 0.0f, 4, false},
        // --scale 2: the library sees the cube twice as large.
        ModelCase{"StlCubeScaled",
                  [](const ScratchDir& d) { return InMillimetres(StlCube(d), 2.0f); },
                  {"--scale", "2", "--size", "4"},
                  4.0f,
                  0,
                  false},
        ModelCase{"ObjQuads", ObjQuads, {"--size", "1", "--octree", "box"}, 1.0f, 0, true},
        ModelCase{"StlLargerThanABatch",
                  StlLargerThanABatch,
                  {"--levels", "6", "--octree", "box"},
                  0.0f,
                  6,
                  true},
        ModelCase{"PlyWithNormals", PlyTriangles, {"--size", "1"}, 1.0f, 0, false},
        ModelCase{"OffWithoutNormals", OffTriangle, {"--levels", "3"}, 0.0f, 3, false},
        ModelCase{"ObjSharedVerticesWithoutNormals",
                  ObjCubeWithoutNormals,
                  {"--size", "2", "--octree", "box"},
                  2.0f,
                  0,
                  true},
        ModelCase{"ColladaNestedTransforms",
                  ColladaNested,
                  {"--size", "0.5", "--octree", "box", "--scale", "1"},
                  0.5f,
                  0,
                  true},
        ModelCase{"ColladaDeclaredInCentimetres",
                  ColladaInCentimetres,
                  {"--size", "5", "--octree", "box"},
                  5.0f,
                  0,
                  true,
                  true},
        ModelCase{"GltfTwoNodesShareAMeshInMetres",
                  GltfSharedInMillimetres,
                  {"--levels", "5", "--octree", "box"},
                  0.0f,
                  5,
                  true}),
    [](const ::testing::TestParamInfo<ModelCase>& param) { return std::string(param.param.name); });

class VoxelizeFlatModel : public ::testing::TestWithParam<flatmodels::Model>
{
};

TEST_P(VoxelizeFlatModel, BoxAndTreeKeepThePlaneAlike)
{
    const flatmodels::Model& m = GetParam();
    ScratchDir dir;
    std::vector<WorldTriangle> world;
    for (const flatmodels::Triangle& t : flatmodels::Triangles(m))
    {
        world.push_back(
            WorldTriangle{{t.v[0], t.v[1], t.v[2], t.v[3], t.v[4], t.v[5], t.v[6], t.v[7], t.v[8]},
                          {t.n[0], t.n[1], t.n[2]}});
    }
    WriteText(dir / "flat.stl", AsciiStl(world));
    const ToolRun run = RunVoxelize({"flat.stl", "--size", std::to_string(m.sizeInMM), "--octree",
                                     "box", "-o", "flat.hxb", "--dump", "flat.txt"},
                                    dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no triangle may miss its cells";
    EXPECT_NE(run.out.find("; 0 in no cell)\n"), std::string::npos) << run.out;
    EXPECT_EQ(DumpBody(ReadText(dir / "flat.txt")),
              DumpBody(FormatDump(ReferenceResult(world, m.sizeInMM, true))));

    std::string error;
    const std::unique_ptr<QELHXBContainer> root(
        QELHXBContainer::LoadFromFile((dir / "flat.hxb").c_str(), &error));
    ASSERT_NE(root, nullptr) << error;
    VoxelResult result;
    ASSERT_TRUE(ReadVoxelResult(*root, result, error)) << error;
    QELMathPointf min;
    QELMathPointf max;
    flatmodels::Bounds(m, min, max);
    const unsigned int n = result.tree.nbLevels;
    ASSERT_GE(n, 2u);
    EXPECT_EQ(result.tree.nbBoxes.back(),
              flatmodels::ExpectedCells(m, min, result.tree.halfSize, n).size())
        << "every finest cell the plane covers, and no other";
    ASSERT_TRUE(result.box.present);
    ASSERT_EQ(result.box.depth, n + 1);
    for (unsigned int level = 0; level < n; ++level)
    {
        SCOPED_TRACE(level);
        EXPECT_EQ(result.box.levels[level].bytes, result.tree.levels[level].bytes);
        EXPECT_EQ(result.box.levels[level].normals, result.tree.levels[level].normals);
    }
}

INSTANTIATE_TEST_SUITE_P(FlatModels, VoxelizeFlatModel,
                         ::testing::ValuesIn(flatmodels::FlatModels()),
                         [](const ::testing::TestParamInfo<flatmodels::Model>& param)
                         { return param.param.name; });

// A box whose root centre rounds so that the plane x = centre lies outside both halves'
// cubes: a plate there reaches no cell. Triangles with a non-finite vertex set the box's
// corners (the measured box skips such vertices; the triangles reach nothing and have no
// finite area, so they are not counted).
std::string BinaryStl(const std::vector<WorldTriangle>& triangles)
{
    std::string bytes(80, '\0');
    auto put = [&bytes](const void* data, std::size_t size)
    { bytes.append(static_cast<const char*>(data), size); };
    const std::uint32_t count = static_cast<std::uint32_t>(triangles.size());
    put(&count, sizeof count);
    for (const WorldTriangle& t : triangles)
    {
        put(t.n, sizeof t.n);
        put(t.v, sizeof t.v);
        bytes.append(2, '\0');
    }
    return bytes;
}

// The two corner triangles, then `gapPlates` plates in the gap and `cellTriangles`
// small triangles that reach a cell, the two kinds taking turns.
std::vector<WorldTriangle> GapModel(int gapPlates, int cellTriangles)
{
    const float lo = 52.7549248f;
    const float hi = 66.2533035f;
    const float centre = 59.5041122f;
    const float nan = std::nanf("");
    const float n[3] = {1, 0, 0};
    const float none[3] = {nan, nan, nan};
    const float low[3] = {lo, lo, lo};
    const float high[3] = {hi, hi, hi};
    const float p0[3] = {centre, lo + 1, lo + 1};
    const float p1[3] = {centre, hi - 1, lo + 1};
    const float p2[3] = {centre, hi - 1, hi - 1};
    const float q0[3] = {lo + 1, lo + 1, lo + 1};
    const float q1[3] = {lo + 2, lo + 1, lo + 1};
    const float q2[3] = {lo + 1, lo + 2, lo + 1};
    std::vector<WorldTriangle> model = {Tri(low, none, low, n), Tri(high, none, high, n)};
    for (int i = 0; i < std::max(gapPlates, cellTriangles); ++i)
    {
        if (i < gapPlates)
        {
            model.push_back(Tri(p0, p1, p2, n));
        }
        if (i < cellTriangles)
        {
            model.push_back(Tri(q0, q1, q2, n));
        }
    }
    return model;
}

TEST(VoxelizeTrianglesWithoutCell, AreCountedAndAModelOfOnlySuchIsRefused)
{
    struct Case
    {
        const char* name;
        std::vector<WorldTriangle> triangles;
        int status;
        const char* err;
    };
    const Case cases[] = {
        {"only_missing", GapModel(1, 0), 1,
         "voxelize: error: no triangle reached a cell (1 of positive area missed every cell): "
         "nothing to write\n"},
        {"one_missing", GapModel(1, 1), 0,
         "voxelize: warning: 1 of the model's triangles of positive area reached no cell\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteText(dir / "model.stl", BinaryStl(c.triangles));
        const ToolRun run =
            RunVoxelize({"model.stl", "--levels", "3", "-o", "out.hxb"}, dir.Path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(Exists(dir / "out.hxb"), c.status == 0);
        if (c.status == 0)
        {
            EXPECT_NE(run.out.find("; 1 in no cell)\n"), std::string::npos) << run.out;
        }
    }
}

// One job draws the scene and walks it on one thread; several walk the partitioned
// pass's captured triangles on its workers, in runs of a few thousand: enough
// triangles here for several runs, with misses in each, so a run counted twice or
// not at all shows.
TEST(VoxelizeTrianglesWithoutCell, CountIsTheSameOnAnyNumberOfJobs)
{
    struct Case
    {
        const char* name;
        std::vector<WorldTriangle> triangles;
        unsigned int withoutCell;
    };
    const Case cases[] = {
        {"misses_throughout", GapModel(6000, 6000), 6000},
        {"no_miss", GapModel(0, 12000), 0},
    };
    for (const Case& c : cases)
    {
        ScratchDir dir;
        WriteText(dir / "model.stl", BinaryStl(c.triangles));
        const std::string warning = c.withoutCell == 0
                                        ? std::string()
                                        : "voxelize: warning: " + std::to_string(c.withoutCell) +
                                              " of the model's triangles of positive area "
                                              "reached no cell\n";
        for (const char* jobs : {"1", "2", "7"})
        {
            SCOPED_TRACE(std::string(c.name) + ", --jobs " + jobs);
            const ToolRun run = RunVoxelize(
                {"model.stl", "--levels", "3", "-o", "out.hxb", "--jobs", jobs}, dir.Path());
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, warning);
            EXPECT_NE(run.out.find("; " + std::to_string(c.withoutCell) + " in no cell)\n"),
                      std::string::npos)
                << run.out;
            const std::string pass = std::string(jobs) == "1" ? "component" : "partitioned";
            EXPECT_NE(run.out.find("voxel pass        " + pass), std::string::npos)
                << "the case is meant for the " << pass << " pass: " << run.out;
            const ToolRun json = RunVoxelize(
                {"model.stl", "--levels", "3", "-o", "out.hxb", "--jobs", jobs, "--json"},
                dir.Path());
            EXPECT_EQ(json.status, 0);
            const nlohmann::json summary = nlohmann::json::parse(json.out, nullptr, false);
            ASSERT_TRUE(summary.is_object()) << json.out;
            EXPECT_EQ(summary["runs"][0]["triangles"]["without_cell"], c.withoutCell);
        }
    }
}

} // namespace
