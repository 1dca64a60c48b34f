// Scene ownership: the root group owns the groups and instance nodes below it
// (released through Destroy); the scene owns the shared primitive leaves and
// releases them after the root, once no instance can draw them any more.
#include "SceneRep.h"

#include "QEL3DBoundingGP.h"
#include "QEL4x4Matrix.h"
#include "QELGroupRep.h"
#include "QELPrimitiveRep.h"
#include "QELRender.h"

#include <new>

namespace
{

class InstanceRep : public QELRep
{
public:
    InstanceRep(QELPrimitiveRep& leaf, std::uint64_t triangles, DrawListener** listener)
        : _leaf(leaf), _triangles(triangles), _listener(listener)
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
        _leaf.Draw(render, mode);
        if (coloured)
        {
            render.SetCurrentAttributeSet(outer);
        }
        if (*_listener != nullptr)
        {
            (*_listener)->Drawn(render, _triangles);
        }
    }

private:
    QELPrimitiveRep& _leaf;
    std::uint64_t _triangles;
    DrawListener** _listener; // the scene's, so a listener set later is seen
};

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
        mesh.leaf->Destroy();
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

int Scene::AddMesh(QEL3DBoundingGP* primitive)
{
    if (primitive == nullptr)
    {
        return -1;
    }
    const std::uint64_t triangles =
        primitive->IsWellFormed() ? CountTriangles(primitive->GetTessellation()) : 0;
    QELPrimitiveRep* leaf = new (std::nothrow) QELPrimitiveRep();
    if (leaf == nullptr)
    {
        delete primitive;
        return -1;
    }
    if (leaf->AddPrimitive(primitive) == 0)
    {
        leaf->Destroy();
        return -1;
    }
    _meshes.push_back(Mesh{leaf, triangles});
    return static_cast<int>(_meshes.size() - 1);
}

QELRep* Scene::NewInstance(int mesh)
{
    Mesh& m = _meshes[static_cast<std::size_t>(mesh)];
    QELRep* instance = new (std::nothrow) InstanceRep(*m.leaf, m.triangles, &_listener);
    if (instance != nullptr)
    {
        _triangles += m.triangles;
    }
    return instance;
}
