// Voxel tree benchmarks on generated meshes (sphere, torus knot; 10k to 1M triangles) at
// 6, 8 and 10 levels: AddTriangle throughput, BuildRep time, tree memory per finest cell,
// and beside each insertion case the usual flat-grid method on the same finest grid (per
// triangle, every cell of its bounding box through the same overlap test, into a dense
// bit grid), so one run prints the ratio. The box is 0 .. 10 * 2^levels on every axis
// with the default 10 mm limit, which gives exactly `levels` levels and leaves of side 10.
#include "QELVizBenchMeshes.h"
#include "QELVizFlatGrid.h"

#include "QELVizVoxelRep.h"
#include "QELVizVoxelTree.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace
{
// Picks the generator in Mesh and the name part in CaseName. Both test only for Sphere and treat
// anything else as the torus knot, so a new shape needs a branch in each.
enum class Shape
{
    Sphere,
    TorusKnot
};

// Identifies a cached mesh. The level count belongs to it because BoxExtent scales the box with
// it: the same shape and triangle count at 6 and 8 levels has different coordinates.
struct MeshKey
{
    Shape shape;
    std::size_t triangles;
    int levels;
    // Orders the keys of Mesh's map. A field left out here would make two different cases share
    // one mesh.
    bool operator<(const MeshKey& o) const
    {
        return std::tie(shape, triangles, levels) < std::tie(o.shape, o.triangles, o.levels);
    }
};

// For 6 levels this is 10 * 64 = 640, which halved six times is 10 again. Every step is exact in
// float, so rounding cannot shift the level count.
float BoxExtent(int levels)
{
    return 10.0f * static_cast<float>(1 << levels);
}

// Meshes are built once per process and reused by every case that needs them.
const QELVizBenchMesh& Mesh(const MeshKey& key)
{
    // References into a std::map survive later insertions, so a mesh already handed out stays
    // valid while other cases add theirs.
    static std::map<MeshKey, QELVizBenchMesh> cache;
    auto found = cache.find(key);
    if (found == cache.end())
    {
        const float boxMin[3] = {0.0f, 0.0f, 0.0f};
        const float extent = BoxExtent(key.levels);
        const float boxMax[3] = {extent, extent, extent};
        // The count is only a target: 10000 gives the knot 25 sides and 200 segments, while the
        // sphere drops triangles that collapse at a pole. Item counts therefore come from
        // TriangleCount(), not from the key.
        QELVizBenchMesh mesh = key.shape == Shape::Sphere
                                   ? MakeSphere(key.triangles, boxMin, boxMax)
                                   : MakeTorusKnot(key.triangles, boxMin, boxMax);
        found = cache.emplace(key, std::move(mesh)).first;
    }
    return found->second;
}

// Steps 9 vertex floats and 3 normal floats per triangle, so the mesh must hold one normal for
// each triangle.
void FillTree(QELVizVoxelTree& tree, const QELVizBenchMesh& mesh)
{
    const QELGraphicAttributeSet attributes;
    const float* v = mesh.vertices.data();
    const float* n = mesh.normals.data();
    for (std::size_t t = 0; t < mesh.TriangleCount(); ++t, v += 9, n += 3)
    {
        tree.AddTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], n[0], n[1], n[2],
                         attributes);
    }
}

QELVizVoxelTree MakeTree(const QELVizBenchMesh& mesh)
{
    QELMathPointf min(mesh.boxMin[0], mesh.boxMin[1], mesh.boxMin[2]);
    QELMathPointf max(mesh.boxMax[0], mesh.boxMax[1], mesh.boxMax[2]);
    return QELVizVoxelTree(min, max, 1);
}

// Fetches the mesh before the loop, so generating it is not timed. Building, filling and
// destroying the tree are all timed.
void TreeInsertion(benchmark::State& state, MeshKey key)
{
    const QELVizBenchMesh& mesh = Mesh(key);
    double bytesPerCell = 0.0;
    double cells = 0.0;
    for (auto _ : state)
    {
        QELMathPointf min(mesh.boxMin[0], mesh.boxMin[1], mesh.boxMin[2]);
        QELMathPointf max(mesh.boxMax[0], mesh.boxMax[1], mesh.boxMax[2]);
        QELVizVoxelTree tree(min, max, 1);
        FillTree(tree, mesh);
        const unsigned int leaves = tree.GetNbBoxes(tree.GetNbLevels() - 1);
        benchmark::DoNotOptimize(leaves);
        cells = leaves;
        // The lower bound of 1 avoids dividing by zero when no leaf was created.
        bytesPerCell = static_cast<double>(tree.GetTableBytes()) / std::max(1.0, cells);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mesh.TriangleCount()));
    state.counters["finest_cells"] = cells;
    state.counters["bytes_per_cell"] = bytesPerCell;
}

// Allocates the grid once, outside the timing; at 10 levels it takes 2^30 bits, or 128 MiB.
void FlatGridInsertion(benchmark::State& state, MeshKey key)
{
    const QELVizBenchMesh& mesh = Mesh(key);
    QELVizFlatGrid grid(mesh.boxMin, mesh.boxMax, key.levels);
    for (auto _ : state)
    {
        state.PauseTiming();
        // Insert only sets bits, so each pass needs a cleared grid to start from the same state.
        // The pause keeps this out of the measured time.
        grid.Clear();
        state.ResumeTiming();
        grid.Insert(mesh.vertices.data(), mesh.TriangleCount());
        benchmark::DoNotOptimize(grid.GetData());
    }
    // Counts what the last pass left in the grid, after timing has ended.
    const std::uint64_t cells = grid.CountCells();
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mesh.TriangleCount()));
    state.counters["finest_cells"] = static_cast<double>(cells);
    state.counters["bytes_per_cell"] =
        static_cast<double>(grid.GetBytes()) / std::max<double>(1.0, static_cast<double>(cells));
}

// Fills one tree up front and builds from it on every pass; destroying the result is part of the
// measured time.
void BuildRep(benchmark::State& state, MeshKey key)
{
    const QELVizBenchMesh& mesh = Mesh(key);
    QELVizVoxelTree tree = MakeTree(mesh);
    FillTree(tree, mesh);
    for (auto _ : state)
    {
        QELVizVoxelRep* rep = tree.BuildRep();
        benchmark::DoNotOptimize(rep);
        if (rep != nullptr)
        {
            rep->Destroy();
        }
    }
    state.counters["finest_cells"] = tree.GetNbBoxes(tree.GetNbLevels() - 1);
}

// Gives names such as Insert_Octree/sphere/10000/levels:6, which a benchmark filter can select by
// part.
std::string CaseName(const char* method, const MeshKey& key)
{
    const char* shape = key.shape == Shape::Sphere ? "sphere" : "torusknot";
    return std::string(method) + "/" + shape + "/" + std::to_string(key.triangles) +
           "/levels:" + std::to_string(key.levels);
}

// Registers three cases for each of 18 keys, octree next to flat grid so their times print
// together. No mesh is built here, so a filtered run generates only those it uses.
bool RegisterAll()
{
    for (const Shape shape : {Shape::Sphere, Shape::TorusKnot})
    {
        for (const std::size_t triangles : {10000u, 100000u, 1000000u})
        {
            for (const int levels : {6, 8, 10})
            {
                const MeshKey key = {shape, triangles, levels};
                benchmark::RegisterBenchmark(CaseName("Insert_Octree", key).c_str(), TreeInsertion,
                                             key)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(CaseName("Insert_FlatGrid", key).c_str(),
                                             FlatGridInsertion, key)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(CaseName("BuildRep", key).c_str(), BuildRep, key)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    return true;
}

// Initialising this constant runs the registration before main, so the cases exist when the
// library starts running them.
const bool kRegistered = RegisterAll();
} // namespace
