// The pointer-linked box beside the level-table tree on the same meshes: time
// to insert a whole mesh (items = triangles) and to encode it, and the heap
// each structure holds per finest cell (glibc's in-use byte count, so
// allocator headers count too). The box gets the tree's root cube and leaf
// half size, and each triangle's area as its weight, so both build the same
// cells; a variant pair registered side by side gives the ratio in one run.
#include "QELVizBenchMeshes.h"
#include "QELVizVoxelBox.h"
#include "QELVizVoxelTree.h"

#include "QELGraphicAttributeSet.h"
#include "QELStreamer.h"
#include "QELVizVoxelRep.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstddef>

namespace
{
constexpr float kBoxMin[3] = {0.0f, 0.0f, 0.0f};
constexpr float kBoxMax[3] = {100.0f, 100.0f, 100.0f};
constexpr float kSizeInMM = 1.0f; // 100 mm halved seven times: leaves of 0.78 mm
constexpr std::size_t kTriangles = 20000;

enum MeshKind
{
    kSphere = 0,
    kTorusKnot = 1,
};

const QELVizBenchMesh& Mesh(int kind)
{
    static const QELVizBenchMesh sphere = MakeSphere(kTriangles, kBoxMin, kBoxMax);
    static const QELVizBenchMesh knot = MakeTorusKnot(kTriangles, kBoxMin, kBoxMax);
    return kind == kSphere ? sphere : knot;
}

const char* MeshName(int kind)
{
    return kind == kSphere ? "sphere" : "torus knot";
}

// The tree's root cube and leaf half size for the benchmark box.
struct RootCube
{
    QELMathPointf center;
    float halfSize;
    float leafHalfSize;
};

RootCube TreeRootCube()
{
    const float extent = kBoxMax[0] - kBoxMin[0];
    RootCube cube{};
    cube.halfSize = extent * 0.5f;
    cube.center = QELMathPointf(kBoxMin[0] + cube.halfSize, kBoxMin[1] + cube.halfSize,
                                kBoxMin[2] + cube.halfSize);
    float leafSide = extent;
    while (leafSide > kSizeInMM)
    {
        leafSide *= 0.5f;
    }
    cube.leafHalfSize = leafSide * 0.5f;
    return cube;
}

QELVizVoxelTree* NewFilledTree(const QELVizBenchMesh& mesh)
{
    QELMathPointf min(kBoxMin[0], kBoxMin[1], kBoxMin[2]);
    QELMathPointf max(kBoxMax[0], kBoxMax[1], kBoxMax[2]);
    auto* tree = new QELVizVoxelTree(min, max, 1);
    const QELGraphicAttributeSet attributes;
    for (std::size_t t = 0; t < mesh.TriangleCount(); ++t)
    {
        const float* v = &mesh.vertices[t * 9];
        const float* n = &mesh.normals[t * 3];
        tree->AddTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], n[0], n[1], n[2],
                          attributes);
    }
    return tree;
}

QELVizVoxelBox* NewFilledBox(const QELVizBenchMesh& mesh)
{
    const RootCube cube = TreeRootCube();
    auto* box = new QELVizVoxelBox(cube.center, cube.halfSize, cube.leafHalfSize);
    for (std::size_t t = 0; t < mesh.TriangleCount(); ++t)
    {
        const float* v = &mesh.vertices[t * 9];
        const float* n = &mesh.normals[t * 3];
        box->AddTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], n[0], n[1], n[2],
                         QELVizVoxelTree::FaceClamp::Area(v));
    }
    return box;
}

std::size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

unsigned int FinestCells(QELVizVoxelTree& tree)
{
    return tree.GetNbBoxes(tree.GetNbLevels() - 1);
}

unsigned int FinestCells(QELVizVoxelBox& box)
{
    QELStreamer scratch;
    return box.StreamLevel(scratch, static_cast<int>(box.GetDepth()) - 1, 0);
}

void ReportMemory(benchmark::State& state, std::size_t heapBytes, unsigned int finestCells)
{
    state.counters["finest_cells"] = finestCells;
    state.counters["bytes_per_finest_cell"] =
        finestCells > 0 ? static_cast<double>(heapBytes) / finestCells : 0.0;
}

void SetUp(benchmark::State& state)
{
    QELVizVoxelTree::SetSizeInMM(kSizeInMM);
    state.SetLabel(MeshName(static_cast<int>(state.range(0))));
}

void BM_TreeInsert(benchmark::State& state)
{
    SetUp(state);
    const QELVizBenchMesh& mesh = Mesh(static_cast<int>(state.range(0)));
    {
        const std::size_t before = HeapInUse();
        QELVizVoxelTree* tree = NewFilledTree(mesh);
        ReportMemory(state, HeapInUse() - before, FinestCells(*tree));
        delete tree;
    }
    for (auto _ : state)
    {
        QELVizVoxelTree* tree = NewFilledTree(mesh);
        benchmark::DoNotOptimize(tree);
        delete tree;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh.TriangleCount()));
}

void BM_BoxInsert(benchmark::State& state)
{
    SetUp(state);
    const QELVizBenchMesh& mesh = Mesh(static_cast<int>(state.range(0)));
    {
        const std::size_t before = HeapInUse();
        QELVizVoxelBox* box = NewFilledBox(mesh);
        ReportMemory(state, HeapInUse() - before, FinestCells(*box));
        delete box;
    }
    for (auto _ : state)
    {
        QELVizVoxelBox* box = NewFilledBox(mesh);
        benchmark::DoNotOptimize(box);
        delete box;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh.TriangleCount()));
}

// Encoding: items are finest cells, the unit both representations describe.
void BM_TreeBuildRep(benchmark::State& state)
{
    SetUp(state);
    QELVizVoxelTree* tree = NewFilledTree(Mesh(static_cast<int>(state.range(0))));
    for (auto _ : state)
    {
        QELVizVoxelRep* rep = tree->BuildRep();
        benchmark::DoNotOptimize(rep);
        if (rep != nullptr)
        {
            rep->Destroy();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(FinestCells(*tree)));
    delete tree;
}

void BM_BoxBuildRep(benchmark::State& state)
{
    SetUp(state);
    QELVizVoxelBox* box = NewFilledBox(Mesh(static_cast<int>(state.range(0))));
    for (auto _ : state)
    {
        QELVizVoxelRep* rep = box->BuildRep();
        benchmark::DoNotOptimize(rep);
        if (rep != nullptr)
        {
            rep->Destroy();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(FinestCells(*box)));
    delete box;
}
} // namespace

// Tree and box for one mesh next to each other, so each ratio comes from one stretch of the run.
BENCHMARK(BM_TreeInsert)->Arg(kSphere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxInsert)->Arg(kSphere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeInsert)->Arg(kTorusKnot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxInsert)->Arg(kTorusKnot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeBuildRep)->Arg(kSphere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxBuildRep)->Arg(kSphere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeBuildRep)->Arg(kTorusKnot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxBuildRep)->Arg(kTorusKnot)->Unit(benchmark::kMillisecond);
