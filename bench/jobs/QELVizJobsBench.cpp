// The voxel pass across worker threads, side by side in one run: one tree fed every triangle
// (what the component's pass does after its capture), the partitioned pass of voxelize
// --jobs with 1, 2, 4, 8 and all hardware threads, the flat-grid loop (QELVizFlatGrid.h) on
// the same triangles and finest grid, and the whole voxelize process (load, measure, voxel
// pass, write) with --jobs 1 (the component), 2, 4, 8 and all. Meshes: the (3, 7) torus-knot
// tube of 8000 x 128 quads (2M triangles) and the scanned head subdivided to 1M triangles, at
// 8 and 10 levels (size ldexpf(extent, -levels), as --levels sets it).
#include "QELVizBenchMeshFiles.h"
#include "QELVizBenchOneTree.h"
#include "QELVizBenchProcess.h"
#include "QELVizFlatGrid.h"

#include "QELGraphicAttributeSet.h"
#include "QELHXBContainer.h"
#include "QELStreamer.h"
#include "QELVizVoxelTree.h"
#include "pass/PartitionedPass.h"
#include "pass/Sizing.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using QELVizBenchMeshFiles::MeshSource;

// The address of an entry is its identity: Use compares it to decide whether to reload, and the
// registered benchmarks keep it as a pointer until they run. The table must therefore keep static
// storage, and an entry must be passed by reference or pointer, not copied.
const MeshSource kSources[] = {
    {"torusknot37_2M", nullptr, 1},
    {"head_scan_x9_1M", "/usr/share/opencascade/data/stl/head.stl", 3},
};

// One mesh at a time, its triangles as the pass takes them and as a binary STL for the tool.
struct Current
{
    // Null until the first call of Use, so that call always loads.
    const MeshSource* source = nullptr;
    // True only when the mesh was loaded and its STL was written completely.
    bool loaded = false;
    QELVizBenchMesh mesh;
    TriangleSoup soup;
    // Stays empty when the mesh did not load. It is set before the STL is written, so even a
    // partly written file is removed at the next change of mesh.
    std::string stlPath;
};

// Writes an 80-byte header, a 4-byte count and 50 bytes per triangle: 12 of normal, 36 of corners
// and 2 of attribute. A mesh of 2,048,000 triangles gives 84 + 50 * 2,048,000 = 102,400,084 bytes.
// Numbers go out in the host's byte order, and the format is little-endian.
bool WriteBinaryStl(const QELVizBenchMesh& mesh, const std::string& path)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
    {
        return false;
    }
    // The rest of the array is zero-filled, so all 80 bytes written are initialised.
    char header[80] = "bench mesh";
    const std::uint32_t count = static_cast<std::uint32_t>(mesh.TriangleCount());
    bool ok = std::fwrite(header, 1, 80, out) == 80 && std::fwrite(&count, 4, 1, out) == 1;
    for (std::size_t t = 0; ok && t < mesh.TriangleCount(); ++t)
    {
        const std::uint16_t attribute = 0;
        // Field by field, because a struct of these members would be padded to 52 bytes.
        ok = std::fwrite(&mesh.normals[3 * t], 4, 3, out) == 3 &&
             std::fwrite(&mesh.vertices[9 * t], 4, 9, out) == 9 &&
             std::fwrite(&attribute, 2, 1, out) == 1;
    }
    // fclose comes first so that the file is closed even after a failed write. Its result counts
    // too, since buffered data may only reach the disk here.
    return std::fclose(out) == 0 && ok;
}

Current& Use(const MeshSource& source)
{
    static Current current;
    if (current.source != &source)
    {
        if (!current.stlPath.empty())
        {
            std::remove(current.stlPath.c_str());
        }
        current = Current();
        current.source = &source;
        current.loaded = QELVizBenchMeshFiles::Load(source, current.mesh);
        if (current.loaded)
        {
            current.soup.vertices.assign(current.mesh.vertices.begin(),
                                         current.mesh.vertices.end());
            current.soup.normals.assign(current.mesh.normals.begin(), current.mesh.normals.end());
            current.stlPath = "/tmp/qelviz-jobs-bench-" + std::to_string(::getpid()) + ".stl";
            current.loaded = WriteBinaryStl(current.mesh, current.stlPath);
        }
    }
    return current;
}

unsigned int AllThreads()
{
    // The standard allows 0 here when the number is not known.
    const unsigned int n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

// Common start of the benchmarks. On null the state is already marked as skipped, and the caller
// must return without entering its loop.
Current* Prepare(benchmark::State& state, const MeshSource* source, int levels)
{
    Current& current = Use(*source);
    if (!current.loaded)
    {
        state.SkipWithError("mesh not installed");
        return nullptr;
    }
    // The size is shared by all trees, so it is set for each case before any tree is built. An
    // extent of 1000 at 8 levels gives 1000 / 256 = 3.90625.
    QELVizVoxelTree::SetSizeInMM(std::ldexp(current.mesh.Extent(), -levels));
    return &current;
}

// One tree, every triangle in order, then its encoding: the single-threaded pass.
void OneTree(benchmark::State& state, const MeshSource* source, int levels)
{
    if (const Current* current = Prepare(state, source, levels))
    {
        QELVizBenchOneTree::Run(state, current->mesh);
    }
}

// The partitioned pass of --jobs: sorting, the workers' trees, the merge and the encoding.
void Partitioned(benchmark::State& state, const MeshSource* source, int levels,
                 unsigned int workers)
{
    Current* current = Prepare(state, source, levels);
    if (current == nullptr)
    {
        return;
    }
    const QELVizBenchMesh& mesh = current->mesh;
    const QELMathPointf min(mesh.boxMin[0], mesh.boxMin[1], mesh.boxMin[2]);
    const QELMathPointf max(mesh.boxMax[0], mesh.boxMax[1], mesh.boxMax[2]);
    QELMathPointf boxMin = min;
    QELMathPointf boxMax = max;
    const unsigned int nbLevels = QELVizVoxelTree(boxMin, boxMax, 1).GetNbLevels();
    QELMathPointf center;
    float halfSize = 0.0f;
    float extent = 0.0f;
    RootCube(min, max, center, halfSize, extent);
    for (auto _ : state)
    {
        PartitionJob job;
        job.workers = workers;
        job.depth = ChoosePartitionDepth(workers, nbLevels);
        job.adaptive = workers > 1; // as voxelize --jobs runs it
        PartTree tree;
        std::string error;
        QELHXBContainer container("bench");
        if (!RunPartitionedPass(current->soup, min, max, job, tree, error) ||
            !StreamPartTree(tree, center, halfSize, QELGraphicAttributeSet(), container, error,
                            workers))
        {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(container.GetStreamer()->GetLength());
    }
    state.counters["workers"] = workers;
    QELVizBenchOneTree::CountTriangles(state, current->mesh);
}

void FlatGrid(benchmark::State& state, const MeshSource* source, int levels)
{
    Current* current = Prepare(state, source, levels);
    if (current == nullptr)
    {
        return;
    }
    QELVizFlatGrid grid(current->mesh.boxMin, current->mesh.boxMax, levels);
    for (auto _ : state)
    {
        state.PauseTiming();
        grid.Clear();
        state.ResumeTiming();
        grid.Insert(current->mesh.vertices.data(), current->mesh.TriangleCount());
        benchmark::DoNotOptimize(grid.GetData());
    }
    QELVizBenchOneTree::CountTriangles(state, current->mesh);
}

// The whole tool, as a user runs it: its wall time, loading the STL included.
void WholeProcess(benchmark::State& state, const MeshSource* source, int levels,
                  unsigned int workers)
{
    Current* current = Prepare(state, source, levels);
    if (current == nullptr)
    {
        return;
    }
    const std::string output = current->stlPath + ".hxb";
    const std::vector<std::string> args = {
        VOXELIZE_PATH, current->stlPath,        "-q", "--levels", std::to_string(levels),
        "--jobs",      std::to_string(workers), "-o", output};
    for (auto _ : state)
    {
        if (!QELVizBenchProcess::RunToSuccess(VOXELIZE_PATH, args))
        {
            state.SkipWithError("voxelize failed");
            return;
        }
    }
    std::remove(output.c_str());
    state.counters["workers"] = workers;
    QELVizBenchOneTree::CountTriangles(state, current->mesh);
}

bool RegisterAll()
{
    const unsigned int all = AllThreads();
    // Meshes are the outer loop because Use holds one at a time: in registration order, each is
    // loaded once for its 24 cases.
    for (const MeshSource& source : kSources)
    {
        for (const int levels : {8, 10})
        {
            const std::string suffix =
                std::string("/") + source.name + "/levels:" + std::to_string(levels);
            // One iteration per case, as a pass is long. Real time is used because the default CPU
            // time would leave out worker threads and child processes.
            benchmark::RegisterBenchmark(("OneTree" + suffix).c_str(), OneTree, &source, levels)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->UseRealTime();
            // With 8 hardware threads, all is 8 too and jobs:8 is registered twice.
            for (const unsigned int workers : {1u, 2u, 4u, 8u, all})
            {
                benchmark::RegisterBenchmark(
                    ("Partitioned" + suffix + "/jobs:" + std::to_string(workers)).c_str(),
                    Partitioned, &source, levels, workers)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(1)
                    ->UseRealTime();
            }
            benchmark::RegisterBenchmark(("FlatGrid" + suffix).c_str(), FlatGrid, &source, levels)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->UseRealTime();
            for (const unsigned int workers : {1u, 2u, 4u, 8u, all})
            {
                benchmark::RegisterBenchmark(
                    ("WholeProcess" + suffix + "/jobs:" + std::to_string(workers)).c_str(),
                    WholeProcess, &source, levels, workers)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(1)
                    ->UseRealTime();
            }
        }
    }
    return true;
}

// Initialising this constant registers the cases before main starts; kSources is defined above it
// and so is ready by then.
const bool kRegistered = RegisterAll();
} // namespace
