// The whole voxel pass (the generator's FillContainer: measuring, capture, insertion,
// encoding, streaming) beside the flat-grid loop (QELVizFlatGrid.h) on the same triangles and
// the same finest grid, one thread, at 6, 8 and 10 levels; and the encoding alone. Meshes: a
// generated (3, 7) torus-knot tube of 8000 x 128 quads (2M triangles), a scanned head
// subdivided to 1M triangles, and real files shipped by Debian packages, loaded with assimp.
// A file that is not installed is skipped. The size limit is ldexpf(extent, -levels), as the
// tool's --levels sets it, so both sides work on the same 2^levels cells per side.
#include "QELVizBenchMeshFiles.h"
#include "QELVizBenchMeshes.h"
#include "QELVizBenchOneTree.h"
#include "QELVizBenchScene.h"
#include "QELVizFlatGrid.h"

#include "QELHXBContainer.h"
#include "QELIHXBContainer.h"
#include "QELPrimitiveRep.h"
#include "QELVizVoxelRep.h"
#include "QELVizVoxelTree.h"
#include "TIEQELIHXBContainerQELVizHXBVoxelGenerator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using QELVizBenchMeshFiles::Load;
using QELVizBenchMeshFiles::MeshSource;

const MeshSource kSources[] = {
    {"torusknot37_2M", nullptr, 1},
    {"head_scan_x9_1M", "/usr/share/opencascade/data/stl/head.stl", 3},
    {"head_scan_118k", "/usr/share/opencascade/data/stl/head.stl", 1},
    {"tr12j_cad_67k", "/usr/share/opencascade/data/stl/TR12J_OCC64K.stl", 1},
    {"bearing_cad_25k", "/usr/share/opencascade/data/stl/bearing.stl", 1},
};

// One mesh at a time is kept, with the scene the generator draws: the cases of a mesh run
// one after the other.
struct Current
{
    const MeshSource* source = nullptr;
    bool loaded = false;
    QELVizBenchMesh mesh;
    std::unique_ptr<QELPrimitiveRep> rep;
};

Current& Use(const MeshSource& source)
{
    static Current current;
    if (current.source != &source)
    {
        current.rep.reset();
        current.source = &source;
        current.loaded = Load(source, current.mesh);
        if (current.loaded)
        {
            current.rep = std::make_unique<QELPrimitiveRep>();
            static_cast<void>(
                current.rep->AddPrimitive(new QEL3DFaceGP(SeparateTriangles(current.mesh))));
        }
    }
    return current;
}

void VoxelPass(benchmark::State& state, const MeshSource* source, int levels)
{
    Current& current = Use(*source);
    if (!current.loaded)
    {
        state.SkipWithError("mesh not installed");
        return;
    }
    QELVizVoxelTree::SetSizeInMM(std::ldexp(current.mesh.Extent(), -levels));
    QELBaseUnknown* tie = CreateTIEQELIHXBContainerQELVizHXBVoxelGenerator(nullptr, nullptr);
    void* out = nullptr;
    if (tie == nullptr || tie->QueryInterface(IID_QELIHXBContainer, &out) != S_OK)
    {
        state.SkipWithError("no generator component");
        return;
    }
    auto* component = static_cast<QELIHXBContainer*>(out);
    QELHXBContainer container("bench");
    for (auto _ : state)
    {
        container.GetStreamer()->Reset();
        benchmark::DoNotOptimize(component->FillContainer(&container, nullptr, current.rep.get()));
    }
    state.counters["bytes"] = container.GetStreamer()->GetLength();
    component->Release();
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(current.mesh.TriangleCount()));
}

void FlatGrid(benchmark::State& state, const MeshSource* source, int levels)
{
    Current& current = Use(*source);
    if (!current.loaded)
    {
        state.SkipWithError("mesh not installed");
        return;
    }
    QELVizFlatGrid grid(current.mesh.boxMin, current.mesh.boxMax, levels);
    for (auto _ : state)
    {
        state.PauseTiming();
        grid.Clear();
        state.ResumeTiming();
        grid.Insert(current.mesh.vertices.data(), current.mesh.TriangleCount());
        benchmark::DoNotOptimize(grid.GetData());
    }
    state.counters["finest_cells"] = static_cast<double>(grid.CountCells());
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(current.mesh.TriangleCount()));
}

// BuildRep alone, on a tree filled once from the same triangles and box.
void Encoding(benchmark::State& state, const MeshSource* source, int levels)
{
    Current& current = Use(*source);
    if (!current.loaded)
    {
        state.SkipWithError("mesh not installed");
        return;
    }
    const QELVizBenchMesh& mesh = current.mesh;
    QELVizVoxelTree::SetSizeInMM(std::ldexp(mesh.Extent(), -levels));
    QELMathPointf min(mesh.boxMin[0], mesh.boxMin[1], mesh.boxMin[2]);
    QELMathPointf max(mesh.boxMax[0], mesh.boxMax[1], mesh.boxMax[2]);
    QELVizVoxelTree tree(min, max, 1);
    QELVizBenchOneTree::Fill(tree, mesh);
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

bool RegisterAll()
{
    for (const MeshSource& source : kSources)
    {
        for (const int levels : {6, 8, 10})
        {
            const std::string suffix =
                std::string("/") + source.name + "/levels:" + std::to_string(levels);
            benchmark::RegisterBenchmark(("VoxelPass" + suffix).c_str(), VoxelPass, &source, levels)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("FlatGrid" + suffix).c_str(), FlatGrid, &source, levels)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("Encoding" + suffix).c_str(), Encoding, &source, levels)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}

const bool kRegistered = RegisterAll();
} // namespace
