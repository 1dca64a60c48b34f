// End-to-end cost of the generator's FillContainer (bounding-box pass, voxel
// render capture, insertion, encoding, streaming) against inserting the same
// triangles straight into a tree, and against insertion plus encoding.
//
// Each benchmark mesh is drawn as QELVizBenchScene.h hands it over. Every
// side builds and destroys its tree inside the timed loop; items = triangles.
#include "QELVizBenchMeshes.h"
#include "QELVizBenchScene.h"

#include "QEL3DBoundingGP.h"
#include "QELHXBContainer.h"
#include "QELIHXBContainer.h"
#include "QELPrimitiveRep.h"
#include "QELVizVoxelRep.h"
#include "QELVizVoxelTree.h"
#include "TIEQELIHXBContainerQELVizHXBVoxelGenerator.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

namespace
{

constexpr float kSizeInMM = 1.0f; // a 100 mm box halved seven times
const float kBoxMin[3] = {0.0f, 0.0f, 0.0f};
const float kBoxMax[3] = {100.0f, 100.0f, 100.0f};

// The values serve twice: as the first benchmark argument and as the low bit of the cache key in
// CachedScene, so they have to stay 0 and 1.
enum MeshKind
{
    kSphere = 0,
    kTorusKnot = 1,
};

// One mesh in two forms: the tree benchmarks read the raw arrays in mesh, while FillContainer is
// handed rep, so the sides compare the same triangles.
struct Scene
{
    QELVizBenchMesh mesh;
    QELPrimitiveRep rep;
};

// Any kind other than kSphere yields the torus knot. The rep is built from scene.mesh, so the mesh
// has to be assigned first.
void Fill(Scene& scene, MeshKind kind, std::size_t triangles)
{
    scene.mesh = kind == kSphere ? MakeSphere(triangles, kBoxMin, kBoxMax)
                                 : MakeTorusKnot(triangles, kBoxMin, kBoxMax);
    const QELTessellation tessellation = SeparateTriangles(scene.mesh);
    static_cast<void>(scene.rep.AddPrimitive(new QEL3DFaceGP(tessellation)));
}

// Building a scene happens at most once per key and outside the timed loops; later calls with the
// same arguments find it by a linear search.
const Scene& CachedScene(MeshKind kind, std::size_t triangles)
{
    static std::vector<Scene*> scenes; // kept for the process; one per (kind, size) asked
    static std::vector<std::size_t> keys;
    // Doubling leaves the low bit free for the kind: 20000 triangles give 40000 for the sphere and
    // 40001 for the knot, so no two pairs collide.
    const std::size_t key = triangles * 2 + static_cast<std::size_t>(kind);
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        if (keys[i] == key)
        {
            return *scenes[i];
        }
    }
    // Scenes live on the heap and the vector holds pointers, so references returned earlier stay
    // valid when the vector grows.
    Scene* scene = new Scene();
    Fill(*scene, kind, triangles);
    scenes.push_back(scene);
    keys.push_back(key);
    return *scene;
}

// Each triangle takes nine vertex floats and a single normal of three, so triangle 2 reads
// vertices 18 to 26 and normals 6 to 8.
void InsertInto(QELVizVoxelTree& tree, const QELVizBenchMesh& mesh)
{
    const QELGraphicAttributeSet attributes;
    const float* v = mesh.vertices.data();
    const float* n = mesh.normals.data();
    for (std::size_t i = 0; i < mesh.TriangleCount(); ++i, v += 9, n += 3)
    {
        tree.AddTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], n[0], n[1], n[2],
                         attributes);
    }
}

void TreeInsertion(benchmark::State& state)
{
    QELVizVoxelTree::SetSizeInMM(kSizeInMM);
    const Scene& scene = CachedScene(static_cast<MeshKind>(state.range(0)),
                                     static_cast<std::size_t>(state.range(1)));
    for (auto _ : state)
    {
        QELMathPointf min(kBoxMin[0], kBoxMin[1], kBoxMin[2]);
        QELMathPointf max(kBoxMax[0], kBoxMax[1], kBoxMax[2]);
        // Being local to the loop body, the tree is destroyed in every iteration and its release
        // counts in the measured time.
        QELVizVoxelTree tree(min, max, 0);
        InsertInto(tree, scene.mesh);
        benchmark::DoNotOptimize(tree.GetNbLevels());
    }
    // The rate uses the triangle count the mesh really has, not the number requested.
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(scene.mesh.TriangleCount()));
}

void TreeInsertionAndEncoding(benchmark::State& state)
{
    QELVizVoxelTree::SetSizeInMM(kSizeInMM);
    const Scene& scene = CachedScene(static_cast<MeshKind>(state.range(0)),
                                     static_cast<std::size_t>(state.range(1)));
    for (auto _ : state)
    {
        QELMathPointf min(kBoxMin[0], kBoxMin[1], kBoxMin[2]);
        QELMathPointf max(kBoxMax[0], kBoxMax[1], kBoxMax[2]);
        QELVizVoxelTree tree(min, max, 0);
        InsertInto(tree, scene.mesh);
        QELVizVoxelRep* rep = tree.BuildRep();
        benchmark::DoNotOptimize(rep);
        // BuildRep's result is checked for null before Destroy, which also runs inside the timed
        // loop.
        if (rep != nullptr)
        {
            rep->Destroy();
        }
    }
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(scene.mesh.TriangleCount()));
}

void FillContainer(benchmark::State& state)
{
    QELVizVoxelTree::SetSizeInMM(kSizeInMM);
    // The cast is well defined because CachedScene creates its scenes as non-const objects.
    Scene& scene = const_cast<Scene&>(CachedScene(static_cast<MeshKind>(state.range(0)),
                                                  static_cast<std::size_t>(state.range(1))));
    QELBaseUnknown* tie = CreateTIEQELIHXBContainerQELVizHXBVoxelGenerator(nullptr, nullptr);
    void* out = nullptr;
    // A failed lookup returns before the loop starts, so the run is reported as an error instead
    // of a time.
    if (tie == nullptr || tie->QueryInterface(IID_QELIHXBContainer, &out) != S_OK)
    {
        state.SkipWithError("no generator component");
        return;
    }
    QELIHXBContainer* component = static_cast<QELIHXBContainer*>(out);
    QELHXBContainer container("bench");
    for (auto _ : state)
    {
        // One container serves all iterations, so its streamer is reset before each fill; that
        // call is timed too.
        container.GetStreamer()->Reset();
        benchmark::DoNotOptimize(component->FillContainer(&container, nullptr, &scene.rep));
    }
    benchmark::DoNotOptimize(container.GetStreamer()->GetLength());
    component->Release();
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(scene.mesh.TriangleCount()));
}

// Gives each benchmark four runs, both meshes at both sizes. The order in Args has to match
// range(0) as kind and range(1) as triangle count, and ArgNames labels them in that same order.
void Cases(benchmark::internal::Benchmark* b)
{
    for (const int kind : {kSphere, kTorusKnot})
    {
        for (const int triangles : {20000, 200000})
        {
            b->Args({kind, triangles});
        }
    }
    b->ArgNames({"mesh", "triangles"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(TreeInsertion)->Apply(Cases);
BENCHMARK(TreeInsertionAndEncoding)->Apply(Cases);
BENCHMARK(FillContainer)->Apply(Cases);

} // namespace
