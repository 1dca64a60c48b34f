// The component's voxel pass after its capture, the figure other passes are set beside:
// one tree fed every triangle of a mesh in order, then its encoding.
#pragma once

#include "QELVizBenchMeshes.h"

#include "QELGraphicAttributeSet.h"
#include "QELStreamer.h"
#include "QELVizVoxelRep.h"
#include "QELVizVoxelTree.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace QELVizBenchOneTree
{

// Items per second as triangles per second.
inline void CountTriangles(benchmark::State& state, const QELVizBenchMesh& mesh)
{
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mesh.TriangleCount()));
}

// Feeds the tree every triangle of the mesh, in order.
inline void Fill(QELVizVoxelTree& tree, const QELVizBenchMesh& mesh)
{
    const QELGraphicAttributeSet attributes;
    for (std::size_t t = 0; t < mesh.TriangleCount(); ++t)
    {
        const float* v = &mesh.vertices[9 * t];
        const float* n = &mesh.normals[3 * t];
        tree.AddTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], n[0], n[1], n[2],
                         attributes);
    }
}

// Times the pass once an iteration, at the cell size already set.
inline void Run(benchmark::State& state, const QELVizBenchMesh& mesh)
{
    for (auto _ : state)
    {
        QELMathPointf min(mesh.boxMin[0], mesh.boxMin[1], mesh.boxMin[2]);
        QELMathPointf max(mesh.boxMax[0], mesh.boxMax[1], mesh.boxMax[2]);
        QELVizVoxelTree tree(min, max, 1);
        Fill(tree, mesh);
        QELVizVoxelRep* rep = tree.BuildRep();
        QELStreamer streamer;
        if (rep != nullptr)
        {
            rep->Stream(streamer, 0);
            rep->Destroy();
        }
        benchmark::DoNotOptimize(streamer.GetLength());
    }
    CountTriangles(state, mesh);
}

} // namespace QELVizBenchOneTree
