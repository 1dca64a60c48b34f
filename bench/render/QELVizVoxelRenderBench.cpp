// Capture overhead of the voxel render: a latitude/longitude sphere drawn as
// one face (separate triangles, or one strip per latitude band, the same
// triangles in the same order) under two nested group transforms, against
// inserting the identical world-space triangles straight into a tree. Both
// sides build and destroy their tree inside the timed loop; items = triangles.
// The world-space copy is mapped with the render's own composition (identity,
// then *= from the innermost push outwards), so both trees get the same bits.
#include "QELVizVoxelRender.h"
#include "QELVizVoxelTree.h"

#include "QEL3DBoundingBoxRender.h"
#include "QEL3DBoundingGP.h"
#include "QELGroupRep.h"
#include "QELMathTransformation.h"
#include "QELPrimitiveRep.h"
#include "QELSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace
{

constexpr float kSizeInMM = 1.0f; // a 100 mm world box halved seven times

enum Layout
{
    kSeparate = 0,
    kStrips = 1,
};

QEL4x4Matrix OuterTransform()
{
    // A turn of about 30 degrees about z, then a shift: coefficients that do not multiply exactly.
    QEL4x4Matrix m;
    m[0] = 0.866025f;
    m[1] = 0.5f;
    m[4] = -0.5f;
    m[5] = 0.866025f;
    m[12] = 12.5f;
    m[13] = -3.25f;
    m[14] = 7.0f;
    return m;
}

QEL4x4Matrix InnerTransform()
{
    QEL4x4Matrix m;
    m[0] = 0.5f;
    m[5] = 0.5f;
    m[10] = 0.5f;
    m[12] = -50.0f;
    m[13] = -50.0f;
    m[14] = -50.0f;
    return m;
}

// The sphere's scene: every latitude band a strip over rings r and r + 1, or
// the same triangles listed separately; about `triangles` triangles in all.
struct Scene
{
    QELTessellation tessellation;
    std::vector<float> worldTriangles; // 9 floats per triangle
    std::vector<float> worldNormals;   // 3 floats per triangle
    QELMathPointf boxMin, boxMax;
    std::size_t nbTriangles = 0;
};

QELRep* NewRep(const Scene& scene)
{
    auto* leaf = new QELPrimitiveRep;
    static_cast<void>(leaf->AddPrimitive(new QEL3DFaceGP(scene.tessellation)));
    auto* inner = new QELGroupRep(InnerTransform());
    static_cast<void>(inner->AddChild(leaf));
    auto* outer = new QELGroupRep(OuterTransform());
    static_cast<void>(outer->AddChild(inner));
    return outer;
}

Scene MakeScene(std::size_t targetTriangles, Layout layout)
{
    const double kPi = 3.14159265358979323846;
    const int stacks =
        static_cast<int>(std::lround(std::sqrt(static_cast<double>(targetTriangles) / 4.0)));
    const int slices = 2 * stacks;
    Scene scene;
    QELTessellation& t = scene.tessellation;
    for (int r = 0; r <= stacks; ++r)
    {
        const double theta = kPi * r / stacks;
        for (int c = 0; c <= slices; ++c)
        {
            const double phi = 2.0 * kPi * c / slices;
            const float n[3] = {static_cast<float>(std::sin(theta) * std::cos(phi)),
                                static_cast<float>(std::sin(theta) * std::sin(phi)),
                                static_cast<float>(std::cos(theta))};
            for (const float component : n)
            {
                t.vertices.push_back(100.0f + 100.0f * component); // local model spans [0, 200]
                t.normals.push_back(component);
            }
        }
    }
    const auto offset = [slices](int r, int c) { return 3 * (r * (slices + 1) + c); };
    for (int r = 0; r < stacks; ++r)
    {
        std::vector<int> strip;
        for (int c = 0; c <= slices; ++c)
        {
            strip.push_back(offset(r, c));
            strip.push_back(offset(r + 1, c));
        }
        if (layout == kStrips)
        {
            t.strips.insert(t.strips.end(), strip.begin(), strip.end());
            t.stripLengths.push_back(static_cast<int>(strip.size()));
        }
        else
        {
            for (std::size_t n = 0; n + 2 < strip.size(); ++n)
            {
                t.triangles.insert(t.triangles.end(), {strip[n], strip[n + 1], strip[n + 2]});
            }
        }
    }

    // World-space copy: the render's composition, one Map per vertex of each triangle.
    QEL4x4Matrix world;
    world *= InnerTransform();
    world *= OuterTransform();
    const auto append = [&](int a, int b, int c)
    {
        for (const int v : {a, b, c})
        {
            const QELMathPointf p = world.Map(t.vertices[v], t.vertices[v + 1], t.vertices[v + 2]);
            scene.worldTriangles.insert(scene.worldTriangles.end(), {p.x, p.y, p.z});
        }
        scene.worldNormals.insert(scene.worldNormals.end(),
                                  {t.normals[a], t.normals[a + 1], t.normals[a + 2]});
    };
    for (std::size_t i = 0; i + 2 < t.triangles.size(); i += 3)
    {
        append(t.triangles[i], t.triangles[i + 1], t.triangles[i + 2]);
    }
    std::size_t s = 0;
    for (const int length : t.stripLengths)
    {
        for (int n = 0; n + 2 < length; ++n)
        {
            append(t.strips[s + n], t.strips[s + n + 1], t.strips[s + n + 2]);
        }
        s += static_cast<std::size_t>(length);
    }
    scene.nbTriangles = scene.worldNormals.size() / 3;

    // The box the generator would measure.
    QELRep* rep = NewRep(scene);
    QELSupport support(100, 100, nullptr);
    QEL3DBoundingBoxRender boxRender(support, QELMathTransformation());
    rep->Draw(boxRender, 1);
    static_cast<void>(boxRender.GetBoundingBox(scene.boxMin, scene.boxMax));
    rep->Destroy();
    return scene;
}

const Scene& CachedScene(std::size_t triangles, Layout layout)
{
    static const Scene small[2] = {MakeScene(100000, kSeparate), MakeScene(100000, kStrips)};
    static std::vector<Scene> large; // built only when a 1M case runs
    if (triangles <= 100000)
    {
        return small[layout];
    }
    if (large.empty())
    {
        large.push_back(MakeScene(1000000, kSeparate));
        large.push_back(MakeScene(1000000, kStrips));
    }
    return large[layout];
}

void DirectTree(benchmark::State& state)
{
    QELVizVoxelTree::SetSizeInMM(kSizeInMM);
    const Scene& scene = CachedScene(static_cast<std::size_t>(state.range(0)), kSeparate);
    const QELGraphicAttributeSet attributes;
    for (auto _ : state)
    {
        QELMathPointf min = scene.boxMin, max = scene.boxMax;
        QELVizVoxelTree tree(min, max, 1);
        const float* v = scene.worldTriangles.data();
        const float* n = scene.worldNormals.data();
        for (std::size_t i = 0; i < scene.nbTriangles; ++i, v += 9, n += 3)
        {
            tree.AddTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], n[0], n[1], n[2],
                             attributes);
        }
        benchmark::DoNotOptimize(tree.GetNbBoxes(tree.GetNbLevels() - 1));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * scene.nbTriangles));
}

void CaptureThroughRender(benchmark::State& state)
{
    QELVizVoxelTree::SetSizeInMM(kSizeInMM);
    const Layout layout = static_cast<Layout>(state.range(1));
    const Scene& scene = CachedScene(static_cast<std::size_t>(state.range(0)), layout);
    QELRep* rep = NewRep(scene);
    const QELSupport support(100, 100, nullptr);
    for (auto _ : state)
    {
        QELMathPointf min = scene.boxMin, max = scene.boxMax;
        QELVizVoxelRender render(support, min, max);
        rep->Draw(render, 1);
        QELVizVoxelTree* tree = render.GetVoxelTree();
        benchmark::DoNotOptimize(tree->GetNbBoxes(tree->GetNbLevels() - 1));
    }
    rep->Destroy();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * scene.nbTriangles));
}

} // namespace

// Registered size by size, so each direct run sits next to its two captures.
BENCHMARK(DirectTree)->ArgName("triangles")->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(CaptureThroughRender)
    ->ArgNames({"triangles", "strips"})
    ->Args({100000, kSeparate})
    ->Args({100000, kStrips})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DirectTree)->ArgName("triangles")->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(CaptureThroughRender)
    ->ArgNames({"triangles", "strips"})
    ->Args({1000000, kSeparate})
    ->Args({1000000, kStrips})
    ->Unit(benchmark::kMillisecond);
