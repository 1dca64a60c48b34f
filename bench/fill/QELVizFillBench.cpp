// The fill of voxelize --fill (FillInterior on the container read back) beside the voxel
// pass that makes its surface (the generator's FillContainer), one thread, in one run, at
// 8 and 10 levels: the ratio of the two is the figure to read. Counters: the surface's
// nodes (depths 1 ... n), the interior's stored nodes and finest cells, and the fill's own
// arrays in bytes, which are what it adds to the run's memory beside the tree and the
// interior section.
#include "QELVizBenchMeshFiles.h"
#include "QELVizBenchMeshes.h"
#include "QELVizBenchScene.h"

#include "QELHXBContainer.h"
#include "QELIHXBContainer.h"
#include "QELPrimitiveRep.h"
#include "QELVizVoxelTree.h"
#include "TIEQELIHXBContainerQELVizHXBVoxelGenerator.h"
#include "fill/InteriorFill.h"
#include "result/VoxelResult.h"

#include <benchmark/benchmark.h>

#include <bitset>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace
{
namespace meshes = QELVizBenchMeshFiles;

// The generated knot and the subdivided scan as bench_pass names them, a CAD part and a
// CAD assembly (a motor of twelve closed shells).
const meshes::MeshSource kSources[] = {
    {"torusknot37_2M", nullptr, 1},
    {"head_scan_x9_1M", "/usr/share/opencascade/data/stl/head.stl", 3},
    {"tr12j_cad_67k", "/usr/share/opencascade/data/stl/TR12J_OCC64K.stl", 1},
    {"motor_cad_14k", "/usr/share/opencascade/data/stl/motor.stl", 1},
};

// One mesh and level count at a time, with the container its voxel pass gives.
struct Current
{
    const meshes::MeshSource* source = nullptr;
    int levels = 0;
    bool loaded = false;
    QELVizBenchMesh mesh;
    std::unique_ptr<QELPrimitiveRep> rep;
    VoxelResult result;
};

bool Voxelise(Current& current, QELHXBContainer& container)
{
    QELBaseUnknown* tie = CreateTIEQELIHXBContainerQELVizHXBVoxelGenerator(nullptr, nullptr);
    void* out = nullptr;
    if (tie == nullptr || tie->QueryInterface(IID_QELIHXBContainer, &out) != S_OK)
    {
        return false;
    }
    auto* component = static_cast<QELIHXBContainer*>(out);
    const bool filled = component->FillContainer(&container, nullptr, current.rep.get()) == 0;
    component->Release();
    return filled;
}

Current& Use(const meshes::MeshSource& source, int levels)
{
    static Current current;
    if (current.source != &source)
    {
        current.rep.reset();
        current.source = &source;
        current.levels = 0;
        current.loaded = meshes::Load(source, current.mesh);
        if (current.loaded)
        {
            current.rep = std::make_unique<QELPrimitiveRep>();
            static_cast<void>(
                current.rep->AddPrimitive(new QEL3DFaceGP(SeparateTriangles(current.mesh))));
        }
    }
    if (current.loaded && current.levels != levels)
    {
        current.levels = levels;
        QELVizVoxelTree::SetSizeInMM(std::ldexp(current.mesh.Extent(), -levels));
        QELHXBContainer container("bench");
        std::string error;
        current.loaded =
            Voxelise(current, container) && ReadVoxelResult(container, current.result, error);
    }
    return current;
}

void VoxelPass(benchmark::State& state, const meshes::MeshSource* source, int levels)
{
    Current& current = Use(*source, levels);
    if (!current.loaded)
    {
        state.SkipWithError("mesh not installed");
        return;
    }
    QELHXBContainer container("bench");
    for (auto _ : state)
    {
        container.GetStreamer()->Reset();
        benchmark::DoNotOptimize(Voxelise(current, container));
    }
}

void Fill(benchmark::State& state, const meshes::MeshSource* source, int levels)
{
    Current& current = Use(*source, levels);
    if (!current.loaded)
    {
        state.SkipWithError("mesh not installed");
        return;
    }
    InteriorSection interior;
    std::uint64_t workBytes = 0;
    for (auto _ : state)
    {
        interior = FillInterior(current.result.tree, &workBytes);
        benchmark::DoNotOptimize(interior.levels.data());
    }
    double surfaceNodes = 0.0;
    for (const VoxelLevelData& level : current.result.tree.levels)
    {
        for (const unsigned char byte : level.bytes)
        {
            surfaceNodes += static_cast<double>(std::bitset<8>(byte).count());
        }
    }
    state.counters["surface_nodes"] = surfaceNodes;
    state.counters["interior_nodes"] = static_cast<double>(InteriorNodeCount(interior));
    state.counters["interior_cells"] = InteriorCellCount(interior);
    state.counters["fill_bytes"] = static_cast<double>(workBytes);
}

// Each pass beside its fill, mesh by mesh, at 8 and 10 levels.
using Case = void (*)(benchmark::State&, const meshes::MeshSource*, int);
const bool kRegistered = []
{
    const std::pair<const char*, Case> kinds[] = {{"VoxelPass/", &VoxelPass}, {"Fill/", &Fill}};
    for (const meshes::MeshSource& source : kSources)
    {
        for (const int levels : {8, 10})
        {
            for (const auto& kind : kinds)
            {
                const std::string name =
                    std::string(kind.first) + source.name + "/levels:" + std::to_string(levels);
                benchmark::RegisterBenchmark(name.c_str(), kind.second, &source, levels)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    return true;
}();
} // namespace
