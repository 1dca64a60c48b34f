// Scene ownership: the root group owns the groups and instance nodes below it
// (released through Destroy); the scene owns the shared primitive leaves and
// releases them after the root, once no instance can draw them any more.
#include "scene/SceneRep.h"

#include "QEL3DBoundingGP.h"
#include "QEL4x4Matrix.h"
#include "QELGroupRep.h"
#include "QELPrimitiveRep.h"
#include "QELRender.h"

#include <algorithm>
#include <memory>
#include <new>
#include <typeinfo>
#include <utility>

namespace
{

class InstanceRep : public QELRep
{
public:
    InstanceRep(std::vector<Scene::Batch> batches, DrawListener** listener, std::int32_t node,
                std::uint32_t number)
        : _batches(std::move(batches)), _listener(listener), _node(node), _number(number)
    {
    }

    // A coloured instance (its own attribute set differs from the default)
    // lends its set to the render for its triangles only.
    void Draw(QELRender& render, int mode) override
    {
        const QELGraphicAttributeSet outer = render.GetCurrentAttributeSet();
        const bool coloured = GetGraphicAttributeSet() != QELGraphicAttributeSet();
        if (coloured)
        {
            render.SetCurrentAttributeSet(GetGraphicAttributeSet());
        }
        if (auto* parts = dynamic_cast<PartRender*>(&render))
        {
            parts->EnterPart(_node);
        }
        for (const Scene::Batch& batch : _batches)
        {
            batch.leaf->Draw(render, mode);
            if (*_listener != nullptr)
            {
                (*_listener)->Drawn(render, batch.triangles, _number);
            }
        }
        if (coloured)
        {
            render.SetCurrentAttributeSet(outer);
        }
    }

private:
    std::vector<Scene::Batch> _batches; // the leaves are the scene's, which outlive the node
    DrawListener** _listener;           // the scene's, so a listener set later is seen
    std::int32_t _node;                 // the scene node it draws for, -1 when none
    std::uint32_t _number;              // its place in the scene's order of instances
};

// One batch of a large mesh: a view that lends the mesh's own arrays, its
// triangle list narrowed to the batch, so batching copies nothing. The mesh
// lends its arrays and was checked on construction; it outlives the batch.
class BatchFaceGP : public QEL3DFaceGP
{
public:
    BatchFaceGP(QEL3DBoundingGP& mesh, int first, int count)
        : QEL3DFaceGP(QELTessellation()), _mesh(mesh), _first(first), _count(count)
    {
    }

    void GetTessellationArrays(int* allocated, float** vertices, int* verticesSize, float** normals,
                               int* normalsSize, int** triangles, int* nbTriangles, int** strips,
                               int* nbStrips, int** stripLengths, int** fans, int* nbFans,
                               int** fanLengths) override
    {
        _mesh.GetTessellationArrays(allocated, vertices, verticesSize, normals, normalsSize,
                                    triangles, nbTriangles, strips, nbStrips, stripLengths, fans,
                                    nbFans, fanLengths);
        if (*triangles != nullptr && *nbTriangles >= _first + _count)
        {
            *triangles += 3 * static_cast<std::ptrdiff_t>(_first);
            *nbTriangles = _count;
        }
        else
        {
            *nbTriangles = 0;
        }
    }

private:
    QEL3DBoundingGP& _mesh;
    int _first;
    int _count;
};

struct SplitMesh
{
    std::unique_ptr<QEL3DBoundingGP> whole; // set when the parts are views of it
    std::vector<std::pair<QEL3DBoundingGP*, std::uint64_t>> parts; // primitive, triangles
};

// A large mesh of separate triangles that lends its arrays becomes batches;
// any other primitive stays whole.
SplitMesh SplitIntoBatches(QEL3DBoundingGP* primitive, std::uint64_t batchTriangles)
{
    SplitMesh split;
    const QELTessellation& t = primitive->GetTessellation();
    const std::uint64_t triangles = t.triangles.size() / 3;
    if (typeid(*primitive) != typeid(QEL3DFaceGP) || !primitive->IsWellFormed() ||
        primitive->GetOwnership() != QEL3DBoundingGP::kLendArrays || !t.strips.empty() ||
        !t.fans.empty() || triangles <= batchTriangles)
    {
        split.parts.emplace_back(primitive, primitive->IsWellFormed() ? CountTriangles(t) : 0);
        return split;
    }
    split.whole.reset(primitive);
    try
    {
        split.parts.reserve((triangles + batchTriangles - 1) / batchTriangles);
        for (std::uint64_t first = 0; first < triangles; first += batchTriangles)
        {
            const std::uint64_t count = std::min(batchTriangles, triangles - first);
            split.parts.emplace_back(
                new BatchFaceGP(*primitive, static_cast<int>(first), static_cast<int>(count)),
                count);
        }
    }
    catch (const std::bad_alloc&)
    {
        for (const auto& part : split.parts)
        {
            delete part.first;
        }
        static_cast<void>(split.whole.release()); // the caller still owns it
        throw;
    }
    return split;
}

std::uint64_t RunTriangles(const std::vector<int>& lengths)
{
    std::uint64_t total = 0;
    for (const int length : lengths)
    {
        if (length >= 3)
        {
            total += static_cast<std::uint64_t>(length - 2);
        }
    }
    return total;
}

} // namespace

std::uint64_t CountTriangles(const QELTessellation& tessellation)
{
    return tessellation.triangles.size() / 3 + RunTriangles(tessellation.stripLengths) +
           RunTriangles(tessellation.fanLengths);
}

Scene::~Scene()
{
    if (_root != nullptr)
    {
        _root->Destroy();
    }
    for (Mesh& mesh : _meshes)
    {
        for (Batch& batch : mesh.batches)
        {
            batch.leaf->Destroy();
        }
        delete mesh.whole; // after the batches that view it
    }
}

namespace
{

QEL4x4Matrix UniformScale(float scale)
{
    QEL4x4Matrix matrix;
    matrix[0] = scale;
    matrix[5] = scale;
    matrix[10] = scale;
    return matrix;
}

} // namespace

bool Scene::Begin(float scale)
{
    _root = new (std::nothrow) QELGroupRep(UniformScale(scale));
    return _root != nullptr;
}

void Scene::SetScale(float scale)
{
    _root->SetMatrix(UniformScale(scale));
}

namespace
{

// A leaf for each part, into `batches` (which has room for them all). On failure every
// part is freed, by hand or by the leaves made so far, and `batches` is left empty.
bool MakeLeaves(const SplitMesh& split, std::vector<Scene::Batch>& batches)
{
    bool ok = true;
    for (const auto& [part, triangles] : split.parts)
    {
        QELPrimitiveRep* leaf = ok ? new (std::nothrow) QELPrimitiveRep() : nullptr;
        if (leaf == nullptr)
        {
            delete part;
            ok = false;
            continue;
        }
        if (leaf->AddPrimitive(part) == 0)
        {
            leaf->Destroy();
            ok = false;
            continue;
        }
        batches.push_back(Scene::Batch{leaf, triangles});
    }
    if (!ok)
    {
        for (Scene::Batch& batch : batches)
        {
            batch.leaf->Destroy();
        }
        batches.clear();
    }
    return ok;
}

} // namespace

int Scene::AddMesh(QEL3DBoundingGP* primitive)
{
    if (primitive == nullptr)
    {
        return -1;
    }
    Mesh mesh{{}, 0, nullptr};
    SplitMesh split;
    try
    {
        split = SplitIntoBatches(primitive, kBatchTriangles);
    }
    catch (const std::bad_alloc&)
    {
        delete primitive;
        return -1;
    }
    // Room first, so that no push below can throw with leaves in hand.
    try
    {
        mesh.batches.reserve(split.parts.size());
        _meshes.reserve(_meshes.size() + 1);
    }
    catch (const std::bad_alloc&)
    {
        for (const auto& batch : split.parts)
        {
            delete batch.first;
        }
        return -1; // `split` frees the whole mesh after its batches
    }
    if (!MakeLeaves(split, mesh.batches))
    {
        return -1; // `split` frees the whole mesh after its batches
    }
    for (const Batch& batch : mesh.batches)
    {
        mesh.triangles += batch.triangles;
    }
    mesh.whole = split.whole.release();
    _meshes.push_back(std::move(mesh));
    return static_cast<int>(_meshes.size() - 1);
}

QELRep* Scene::NewInstance(int mesh, std::int32_t node)
{
    Mesh& m = _meshes[static_cast<std::size_t>(mesh)];
    QELRep* instance = new (std::nothrow) InstanceRep(m.batches, &_listener, node, _nbInstances);
    if (instance != nullptr)
    {
        _triangles += m.triangles;
        ++_nbInstances;
    }
    return instance;
}
