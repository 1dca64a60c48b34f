// Scene ownership: the root group owns the groups and instance nodes below it
// (released through Destroy); the scene owns the shared primitive leaves and
// releases them after the root, once no instance can draw them any more.
#include "SceneRep.h"

#include "QEL3DBoundingGP.h"
#include "QEL4x4Matrix.h"
#include "QELGroupRep.h"
#include "QELPrimitiveRep.h"
#include "QELRender.h"

#include <algorithm>
#include <new>
#include <typeinfo>

namespace
{

// Turns meshes into leaves that many instance nodes can draw. Begin makes the root and must
// succeed before SetScale, which uses the root unchecked. AddMesh cuts a large mesh into batches,
// wraps each in a leaf and returns an index; NewInstance takes that index and builds a node that
// draws the mesh's leaves in order. Instances share the leaves but hold their own copy of the
// batch list, and they reach the listener through a pointer to the scene's field.
class InstanceRep : public QELRep
{
public:
    InstanceRep(std::vector<Scene::Batch> batches, DrawListener** listener)
        : _batches(std::move(batches)), _listener(listener)
    {
    }

    // A coloured instance (its own attribute set differs from the default)
    // lends its set to the render for its triangles only.
    void Draw(QELRender& render, int mode) override
    {
        // Held as an object rather than a reference, so that it still has the old values after the
        // instance's set replaces the current one.
        const QELGraphicAttributeSet outer = render.GetCurrentAttributeSet();
        const bool coloured = GetGraphicAttributeSet() != QELGraphicAttributeSet();
        if (coloured)
        {
            render.SetCurrentAttributeSet(GetGraphicAttributeSet());
        }
        for (const Scene::Batch& batch : _batches)
        {
            batch.leaf->Draw(render, mode);
            // Read afresh for each batch; with no listener the batch is drawn and not reported.
            if (*_listener != nullptr)
            {
                (*_listener)->Drawn(render, batch.triangles);
            }
        }
        // Without this the instance's colour would carry over to whatever is drawn next with the
        // same render.
        if (coloured)
        {
            render.SetCurrentAttributeSet(outer);
        }
    }

private:
    std::vector<Scene::Batch> _batches; // the leaves are the scene's, which outlive the node
    DrawListener** _listener;           // the scene's, so a listener set later is seen
};

// The separate triangles [first, first + count) of `whole`, with the vertices
// (and per-vertex normals) they use renumbered in order of first use.
QELTessellation BatchOf(const QELTessellation& whole, std::size_t first, std::size_t count,
                        std::vector<int>& newOffset)
{
    QELTessellation part;
    // Exactly three normal values are one normal for the whole mesh, which each batch copies as it
    // is; otherwise normals run parallel to vertices and are renumbered with them.
    const bool perVertexNormals = whole.normals.size() != 3;
    if (!perVertexNormals)
    {
        part.normals = whole.normals;
    }
    part.triangles.reserve(count * 3);
    for (std::size_t i = first * 3; i < (first + count) * 3; ++i)
    {
        const int offset = whole.triangles[i];
        // Triangle entries are offsets into the flat coordinate array, three values per vertex, so
        // offset 12 is vertex 4 and uses slot 4. A negative slot means the batch has not met that
        // vertex yet.
        int& mapped = newOffset[static_cast<std::size_t>(offset) / 3];
        if (mapped < 0)
        {
            // The new offset is the array's length before the insertion: the third distinct vertex
            // gets 6.
            mapped = static_cast<int>(part.vertices.size());
            part.vertices.insert(part.vertices.end(), whole.vertices.begin() + offset,
                                 whole.vertices.begin() + offset + 3);
            if (perVertexNormals)
            {
                part.normals.insert(part.normals.end(), whole.normals.begin() + offset,
                                    whole.normals.begin() + offset + 3);
            }
        }
        part.triangles.push_back(mapped);
    }
    // Restores the -1 entries the next batch relies on. Only the slots this batch touched are
    // reset, so the cost follows the batch and not the whole mesh.
    for (std::size_t i = first * 3; i < (first + count) * 3; ++i)
    {
        newOffset[static_cast<std::size_t>(whole.triangles[i]) / 3] = -1;
    }
    return part;
}

// Large meshes of separate triangles as batches; any other primitive whole.
std::vector<QEL3DBoundingGP*> SplitIntoBatches(QEL3DBoundingGP* primitive,
                                               std::uint64_t batchTriangles)
{
    const QELTessellation& whole = primitive->GetTessellation();
    const std::size_t triangles = whole.triangles.size() / 3;
    // The exact type is compared because the pieces are rebuilt as QEL3DFaceGP; an object of a
    // derived class would lose its own type.
    if (typeid(*primitive) != typeid(QEL3DFaceGP) || !primitive->IsWellFormed() ||
        !whole.strips.empty() || !whole.fans.empty() || triangles <= batchTriangles)
    {
        return {primitive};
    }
    std::vector<QEL3DBoundingGP*> batches;
    try
    {
        std::vector<int> newOffset(whole.vertices.size() / 3, -1);
        // Rounded up: 250 triangles in batches of 100 reserve 3 places, the last for 50. With the
        // room reserved, push_back cannot throw and lose a batch just created.
        batches.reserve((triangles + batchTriangles - 1) / batchTriangles);
        for (std::size_t first = 0; first < triangles; first += batchTriangles)
        {
            const std::size_t count =
                std::min<std::size_t>(static_cast<std::size_t>(batchTriangles), triangles - first);
            batches.push_back(new QEL3DFaceGP(BatchOf(whole, first, count, newOffset),
                                              primitive->GetOwnership()));
        }
    }
    catch (const std::bad_alloc&)
    {
        // The original is left alone here, so the caller still owns it when the exception arrives.
        for (QEL3DBoundingGP* batch : batches)
        {
            delete batch;
        }
        throw;
    }
    // Only now, since `whole` refers into the primitive and is read for every batch.
    delete primitive;
    return batches;
}

// A strip or fan of n vertices holds n - 2 triangles, so lengths 5 and 4 give 3 + 2 = 5. Lengths
// below 3 add nothing, which also keeps a negative difference out of the unsigned sum.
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

// A failed Begin leaves the root null, and the leaves must still be released.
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

// Takes over the primitive and returns the mesh's index for NewInstance, or -1 for a null
// primitive or a failure.
int Scene::AddMesh(QEL3DBoundingGP* primitive)
{
    if (primitive == nullptr)
    {
        return -1;
    }
    Mesh mesh{{}, 0};
    std::vector<QEL3DBoundingGP*> parts;
    try
    {
        parts = SplitIntoBatches(primitive, kBatchTriangles);
    }
    catch (const std::bad_alloc&)
    {
        delete primitive;
        return -1;
    }
    bool ok = true;
    for (QEL3DBoundingGP* part : parts)
    {
        const std::uint64_t triangles =
            part->IsWellFormed() ? CountTriangles(part->GetTessellation()) : 0;
        // After the first failure no more leaves are made, and the branch below deletes the
        // remaining parts.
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
        mesh.batches.push_back(Batch{leaf, triangles});
        mesh.triangles += triangles;
    }
    if (!ok)
    {
        // A mesh is added whole or not at all, so leaves already built are released.
        for (Batch& batch : mesh.batches)
        {
            batch.leaf->Destroy();
        }
        return -1;
    }
    _meshes.push_back(std::move(mesh));
    return static_cast<int>(_meshes.size() - 1);
}

// The index must come from AddMesh, as it is not checked. The total grows per instance and not per
// mesh: a mesh of 1000 triangles placed three times adds 3000. A null return adds nothing.
QELRep* Scene::NewInstance(int mesh)
{
    Mesh& m = _meshes[static_cast<std::size_t>(mesh)];
    QELRep* instance = new (std::nothrow) InstanceRep(m.batches, &_listener);
    if (instance != nullptr)
    {
        _triangles += m.triangles;
    }
    return instance;
}
