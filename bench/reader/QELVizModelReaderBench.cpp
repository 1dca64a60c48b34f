// Loading a model in the tool's own process (the assimp reader and the scene build called
// directly) against the isolated child (the same reader behind the fork, the pipe and the
// checked hand-over), on the generated (3, 7) torus-knot tube of 2,048,000 triangles written
// once as a binary STL (normals in the file, vertices unshared) and as an indexed PLY without
// normals (each triangle gets its own normal). Files go to the system's temporary folder.
// Beside them, the CAD reader on the largest STEP sample Debian ships (read, then meshed on
// every core for 8 and 10 levels), in process, reporting the meshing as its own counter.
#include "QELVizBenchMeshes.h"
#include "base/Progress.h"
#include "read/BinaryMeshReader.h"
#include "read/CadLoader.h"
#include "read/ModelFile.h"
#include "read/ModelLoader.h"
#include "read/SceneWire.h"
#include "scene/FaceNormals.h"
#include "scene/SceneBuild.h"
#include "scene/SceneData.h"
#include "scene/SceneRep.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace
{

const QELVizBenchMesh& Knot()
{
    static const QELVizBenchMesh mesh = []
    {
        const float boxMin[3] = {0.0f, 0.0f, 0.0f};
        const float boxMax[3] = {1000.0f, 1000.0f, 1000.0f};
        QELVizBenchMesh m = MakeTorusKnotTube(3.0, 7.0, 8000, 128, boxMin, boxMax);
        return m;
    }();
    return mesh;
}

void Put(std::ofstream& out, const void* data, std::size_t size)
{
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string WriteStl()
{
    const std::string path = "/tmp/qelviz-bench-knot.stl";
    const QELVizBenchMesh& mesh = Knot();
    std::ofstream out(path, std::ios::binary);
    const char header[80] = {};
    Put(out, header, sizeof header);
    const std::uint32_t count = static_cast<std::uint32_t>(mesh.TriangleCount());
    Put(out, &count, 4);
    for (std::size_t t = 0; t < mesh.TriangleCount(); ++t)
    {
        const float* v = &mesh.vertices[9 * t];
        const float* u = v + 3;
        const float* w = v + 6;
        const float e[3] = {u[0] - v[0], u[1] - v[1], u[2] - v[2]};
        const float f[3] = {w[0] - v[0], w[1] - v[1], w[2] - v[2]};
        const float n[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2],
                            e[0] * f[1] - e[1] * f[0]};
        Put(out, n, 12);
        Put(out, v, 36);
        const std::uint16_t attributes = 0;
        Put(out, &attributes, 2);
    }
    return path;
}

std::string WritePly()
{
    const std::string path = "/tmp/qelviz-bench-knot.ply";
    const QELVizBenchMesh& mesh = Knot();
    std::map<std::array<float, 3>, std::uint32_t> index;
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::uint32_t> corners;
    for (std::size_t i = 0; i < mesh.vertices.size(); i += 3)
    {
        const std::array<float, 3> p = {mesh.vertices[i], mesh.vertices[i + 1],
                                        mesh.vertices[i + 2]};
        const auto found = index.emplace(p, static_cast<std::uint32_t>(vertices.size()));
        if (found.second)
        {
            vertices.push_back(p);
        }
        corners.push_back(found.first->second);
    }
    std::ofstream out(path, std::ios::binary);
    out << "ply\nformat binary_little_endian 1.0\nelement vertex " << vertices.size()
        << "\nproperty float x\nproperty float y\nproperty float z\nelement face "
        << corners.size() / 3 << "\nproperty list uchar uint vertex_indices\nend_header\n";
    for (const std::array<float, 3>& p : vertices)
    {
        Put(out, p.data(), 12);
    }
    for (std::size_t c = 0; c < corners.size(); c += 3)
    {
        const std::uint8_t three = 3;
        Put(out, &three, 1);
        Put(out, &corners[c], 12);
    }
    return path;
}

const std::string& File(int which)
{
    static const std::string stl = WriteStl();
    static const std::string ply = WritePly();
    return which == 0 ? stl : ply;
}

void BM_LoadInProcess(benchmark::State& state)
{
    const std::string& path = File(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        Progress progress(false);
        SceneData data;
        std::string error;
        Scene scene;
        if (!scene.Begin(1.0f) || !ReadMeshModel(path, data, progress, error) ||
            !BuildScene(data, scene, error))
        {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(scene.GetTriangleCount());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(Knot().TriangleCount()));
}

void BM_LoadIsolated(benchmark::State& state)
{
    ModelRequest request;
    request.path = File(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        Progress progress(false);
        SceneFacts facts;
        std::string error;
        Scene scene;
        if (!scene.Begin(1.0f) || !LoadModel(request, scene, facts, progress, error))
        {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(scene.GetTriangleCount());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(Knot().TriangleCount()));
}

// The indexed PLY as our reader gives it, read once.
const SceneData& KnotPlyScene()
{
    static const SceneData scene = []
    {
        SceneData data;
        if (!ReadBinaryMeshFile(File(1), data))
        {
            std::fprintf(stderr, "cannot read %s\n", File(1).c_str());
        }
        return data;
    }();
    return scene;
}

// The pieces of an isolated load on our side of the hand-over, on the PLY's one mesh: the
// checked decode of the child's bytes, then the face normals the file does not give.
void BM_DecodeHandOver(benchmark::State& state)
{
    const std::vector<std::uint8_t> bytes = EncodeSceneWire(KnotPlyScene());
    for (auto _ : state)
    {
        SceneData data;
        std::string error;
        bool readerFailed = false;
        if (!DecodeSceneWire(bytes.data(), bytes.size(), data, error, readerFailed))
        {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(data.meshes.data());
    }
}

// The mesh as the decode leaves it (its vertices with room for the corner copies).
void BM_FaceNormals(benchmark::State& state)
{
    const std::vector<std::uint8_t> bytes = EncodeSceneWire(KnotPlyScene());
    const unsigned int workers = static_cast<unsigned int>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        SceneData data;
        std::string error;
        bool readerFailed = false;
        static_cast<void>(DecodeSceneWire(bytes.data(), bytes.size(), data, error, readerFailed));
        state.ResumeTiming();
        GiveFaceNormals(data.meshes.at(0), workers);
        benchmark::DoNotOptimize(data.meshes[0].normals.data());
    }
}

void BM_LoadStep(benchmark::State& state)
{
    const char* path = "/usr/share/opencascade/data/step/linkrods.step";
    CadMeshing meshing;
    meshing.levels = static_cast<int>(state.range(0));
    double meshMilliseconds = 0.0;
    std::size_t triangles = 0;
    for (auto _ : state)
    {
        Progress progress(false);
        SceneData data;
        std::string error;
        if (!ReadCadModel(path, meshing, data, progress, error))
        {
            state.SkipWithError(error.c_str());
            return;
        }
        meshMilliseconds += data.facts.meshMilliseconds;
        triangles = 0;
        for (const SceneMesh& mesh : data.meshes)
        {
            triangles += mesh.triangles.size() / 3;
        }
    }
    state.counters["mesh_ms"] = meshMilliseconds / static_cast<double>(state.iterations());
    state.counters["triangles"] = static_cast<double>(triangles);
}

// Argument 0: the STL with normals; 1: the indexed PLY without.
BENCHMARK(BM_LoadInProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadIsolated)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecodeHandOver)->Unit(benchmark::kMillisecond)->Iterations(9);
// Argument: the threads that may fault the new pages in.
BENCHMARK(BM_FaceNormals)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(9);
// Argument: the level count the deflection is derived for.
BENCHMARK(BM_LoadStep)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
