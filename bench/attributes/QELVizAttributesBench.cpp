// What --attributes costs over the plain voxel pass, one thread, side by side: one tree fed
// every triangle and its encoding (the component's work), the partitioned pass on one
// worker (which --attributes takes for its winners' keys), and that pass followed by the
// finest cells' walk and the attribute lists; and the walk alone. Meshes: the (3, 7)
// torus-knot tube of 8000 x 128 quads (2M triangles) and two CAD tessellations shipped by
// Debian (a 67k-triangle part, a 25k-triangle bearing), at 8 and 10 levels (size
// ldexpf(extent, -levels), as --levels sets it). A file that is not installed is skipped.
// Beside them the attribute lists alone, colouring the cells by the instance's colour, by
// its corners' colours or by a 1024 x 1024 texture mapped over x and y.
#include "QELVizBenchMeshFiles.h"
#include "QELVizBenchOneTree.h"

#include "QELVizVoxelTree.h"
#include "pass/CellAttributePass.h"
#include "pass/CellAttributeTable.h"
#include "pass/PartitionedPass.h"
#include "pass/Sizing.h"
#include "scene/SceneParts.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{

using QELVizBenchMeshFiles::MeshSource;

const MeshSource kSources[] = {
    {"torusknot37_2M", nullptr, 1},
    {"tr12j_cad_67k", "/usr/share/opencascade/data/stl/TR12J_OCC64K.stl", 1},
    {"bearing_cad_25k", "/usr/share/opencascade/data/stl/bearing.stl", 1},
};

struct Current
{
    const MeshSource* source = nullptr;
    bool loaded = false;
    QELVizBenchMesh mesh;
    TriangleSoup soup;
    DrawRuns runs;         // one instance draws every triangle
    ScenePartSource parts; // one named node holding it
};

Current* Prepare(benchmark::State& state, const MeshSource* source, int levels)
{
    static Current current;
    if (current.source != source)
    {
        current = Current();
        current.source = source;
        current.loaded = QELVizBenchMeshFiles::Load(*source, current.mesh);
        current.soup.vertices.assign(current.mesh.vertices.begin(), current.mesh.vertices.end());
        current.soup.normals.assign(current.mesh.normals.begin(), current.mesh.normals.end());
        current.runs.Note(current.soup.Size(), 0);
        current.parts.nodes.push_back(ScenePartSource::Node{-1, "part"});
        current.parts.instances.push_back(ScenePartSource::Instance{0, true, 0x808080FFu});
    }
    if (!current.loaded)
    {
        state.SkipWithError("mesh not installed");
        return nullptr;
    }
    QELVizVoxelTree::SetSizeInMM(std::ldexp(current.mesh.Extent(), -levels));
    return &current;
}

struct Box
{
    QELMathPointf min, max, center;
    float halfSize = 0.0f;
    int nbLevels = 0;
};

Box BoxOf(const QELVizBenchMesh& mesh)
{
    Box b;
    b.min = QELMathPointf(mesh.boxMin[0], mesh.boxMin[1], mesh.boxMin[2]);
    b.max = QELMathPointf(mesh.boxMax[0], mesh.boxMax[1], mesh.boxMax[2]);
    QELMathPointf lo = b.min;
    QELMathPointf hi = b.max;
    b.nbLevels = static_cast<int>(QELVizVoxelTree(lo, hi, 1).GetNbLevels());
    float extent = 0.0f;
    RootCube(b.min, b.max, b.center, b.halfSize, extent);
    return b;
}

// The component's work after its capture: one tree, every triangle, the encoding.
void PlainTree(benchmark::State& state, const MeshSource* source, int levels)
{
    if (const Current* current = Prepare(state, source, levels))
    {
        QELVizBenchOneTree::Run(state, current->mesh);
    }
}

bool PartitionedOnOne(const Current& current, const Box& b, PartTree& tree)
{
    PartitionJob job;
    std::string error;
    return RunPartitionedPass(current.soup, b.min, b.max, job, tree, error);
}

// The finest cells' winners, on one worker as the pass above.
bool FindWinners(const Current& current, const Box& b, const QELVizVoxelTree::FaceClamp& clamp,
                 const PartTree& tree, FinestWinners& finest)
{
    return FindFinestWinners(tree, current.soup, clamp, b.center, b.halfSize, b.nbLevels, 1,
                             finest.keys, finest.weights);
}

// The partitioned pass on one worker, with attributes after it or without.
void Pass(benchmark::State& state, const MeshSource* source, int levels, bool attributes)
{
    Current* current = Prepare(state, source, levels);
    if (current == nullptr)
    {
        return;
    }
    const Box b = BoxOf(current->mesh);
    const QELVizVoxelTree::FaceClamp clamp(b.min, b.max, b.center, b.halfSize, b.nbLevels);
    for (auto _ : state)
    {
        PartTree tree;
        if (!PartitionedOnOne(*current, b, tree))
        {
            state.SkipWithError("out of memory");
            return;
        }
        if (attributes)
        {
            FinestWinners finest;
            if (!FindWinners(*current, b, clamp, tree, finest))
            {
                state.SkipWithError("out of memory");
                return;
            }
            const CellAttributes a =
                BuildCellAttributes(tree, finest, current->runs, current->parts,
                                    CellGeometry{b.center, b.halfSize, current->soup});
            benchmark::DoNotOptimize(a.partOf.data());
        }
        benchmark::DoNotOptimize(tree.levels.data());
    }
    QELVizBenchOneTree::CountTriangles(state, current->mesh);
}

// The finest cells' walk alone, on a tree built once.
void FinestWalk(benchmark::State& state, const MeshSource* source, int levels)
{
    Current* current = Prepare(state, source, levels);
    if (current == nullptr)
    {
        return;
    }
    const Box b = BoxOf(current->mesh);
    const QELVizVoxelTree::FaceClamp clamp(b.min, b.max, b.center, b.halfSize, b.nbLevels);
    PartTree tree;
    if (!PartitionedOnOne(*current, b, tree))
    {
        state.SkipWithError("out of memory");
        return;
    }
    FinestWinners finest;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(FindWinners(*current, b, clamp, tree, finest));
    }
    state.counters["finest_cells"] = static_cast<double>(finest.keys.size());
    QELVizBenchOneTree::CountTriangles(state, current->mesh);
}

enum class Colouring
{
    kInstance,
    kCorners,
    kTexture
};

// The parts of `current` coloured as asked: corners of three colours, or a texture of
// scattered texels with each corner's u, v its x, y over the box.
ScenePartSource ColouredParts(const Current& current, Colouring colouring)
{
    ScenePartSource parts = current.parts;
    const std::size_t corners = 3 * current.soup.Size();
    if (colouring == Colouring::kCorners)
    {
        std::vector<std::uint32_t> colours(corners);
        for (std::size_t i = 0; i < corners; ++i)
        {
            colours[i] = 0xFF0000FFu >> (8 * (i % 3));
        }
        parts.corners.push_back(std::move(colours));
        parts.instances[0].corners = 0;
    }
    else if (colouring == Colouring::kTexture)
    {
        TextureImage image;
        image.width = image.height = 1024;
        image.rgba.resize(std::size_t{1} << 20);
        for (std::size_t i = 0; i < image.rgba.size(); ++i)
        {
            image.rgba[i] = static_cast<std::uint32_t>(i * 2654435761u) | 0xFFu;
        }
        parts.textures.push_back(std::move(image));
        ScenePartSource::Textured textured;
        textured.uvs.resize(2 * corners);
        const QELVizBenchMesh& mesh = current.mesh;
        const float extent = mesh.Extent();
        for (std::size_t i = 0; i < corners; ++i)
        {
            textured.uvs[2 * i] = (current.soup.vertices[3 * i] - mesh.boxMin[0]) / extent;
            textured.uvs[2 * i + 1] = (current.soup.vertices[3 * i + 1] - mesh.boxMin[1]) / extent;
        }
        parts.textured.push_back(std::move(textured));
        parts.instances[0].textured = 0;
    }
    return parts;
}

// The attribute lists alone, on a tree and winners found once.
void Lists(benchmark::State& state, const MeshSource* source, int levels, Colouring colouring)
{
    Current* current = Prepare(state, source, levels);
    if (current == nullptr)
    {
        return;
    }
    const Box b = BoxOf(current->mesh);
    const QELVizVoxelTree::FaceClamp clamp(b.min, b.max, b.center, b.halfSize, b.nbLevels);
    PartTree tree;
    FinestWinners finest;
    if (!PartitionedOnOne(*current, b, tree) || !FindWinners(*current, b, clamp, tree, finest))
    {
        state.SkipWithError("out of memory");
        return;
    }
    const ScenePartSource parts = ColouredParts(*current, colouring);
    for (auto _ : state)
    {
        const AttributeKeys keys = BuildCellKeys(tree, finest, current->runs, parts,
                                                 CellGeometry{b.center, b.halfSize, current->soup});
        benchmark::DoNotOptimize(keys.lists.data());
    }
    state.counters["finest_cells"] = static_cast<double>(finest.keys.size());
    QELVizBenchOneTree::CountTriangles(state, current->mesh);
}

bool RegisterAll()
{
    for (const MeshSource& source : kSources)
    {
        for (const int levels : {8, 10})
        {
            const std::string suffix =
                std::string("/") + source.name + "/levels:" + std::to_string(levels);
            benchmark::RegisterBenchmark(("PlainTree" + suffix).c_str(), PlainTree, &source, levels)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("PlainPartitioned" + suffix).c_str(), Pass, &source,
                                         levels, false)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("WithAttributes" + suffix).c_str(), Pass, &source, levels,
                                         true)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("FinestWalk" + suffix).c_str(), FinestWalk, &source,
                                         levels)
                ->Unit(benchmark::kMillisecond);
            const std::pair<const char*, Colouring> colourings[] = {
                {"ListsInstanceColour", Colouring::kInstance},
                {"ListsCornerColours", Colouring::kCorners},
                {"ListsTexture", Colouring::kTexture}};
            for (const auto& [name, colouring] : colourings)
            {
                benchmark::RegisterBenchmark((name + suffix).c_str(), Lists, &source, levels,
                                             colouring)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    return true;
}

const bool kRegistered = RegisterAll();
} // namespace
