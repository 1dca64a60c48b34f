// The scene the tool hands to the component: a root group (carrying the
// --scale matrix) over the model's own groups, and leaves that draw shared
// primitive representations. A mesh that several nodes use is one primitive
// leaf drawn through several instance nodes, each under its own transform, as
// in the file.
//
// Instance nodes also report each draw to a listener, which lets the tool show
// the progress of the component's voxel pass without touching the component.
// So that the report moves within a large mesh too, a mesh of separate
// triangles is drawn as batches of at most kBatchTriangles, in order, each a
// view of the mesh's own arrays: every render sees the same triangles in the
// same order as from the whole mesh, and nothing is copied.
#pragma once

#include "scene/SceneParts.h"

#include <cstdint>
#include <utility>
#include <vector>

class QEL3DBoundingGP;
class QELGroupRep;
class QELPrimitiveRep;
class QELRender;
class QELRep;
struct QELTessellation;

// A render that wants to know which scene node's instance draws the triangles that
// follow (the clash report's parts); the instance tells it before each draw.
class PartRender
{
public:
    virtual ~PartRender() = default;
    virtual void EnterPart(std::int32_t node) = 0;
};

class DrawListener
{
public:
    virtual ~DrawListener() = default;
    // `triangles` triangles of instance number `instance` were drawn into `render`.
    virtual void Drawn(QELRender& render, std::uint64_t triangles, std::uint32_t instance) = 0;
};

class Scene
{
public:
    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene();

    // Makes the root group with a uniform scale; false when out of memory.
    [[nodiscard]] bool Begin(float scale);
    // Replaces the root's uniform scale (once the file's unit is known).
    void SetScale(float scale);
    QELGroupRep* GetRoot() const { return _root; }

    static constexpr std::uint64_t kBatchTriangles = 8192;

    // Takes the primitive (always: it is deleted on failure) into new shared
    // leaves; returns the mesh's index, or -1 when out of memory.
    int AddMesh(QEL3DBoundingGP* primitive);
    // A new node drawing mesh `mesh` for scene node `node` (-1: none), for a group to
    // own; null when out of memory. Its triangles count once more towards
    // GetTriangleCount(). Instances are numbered from 0 in the order they are made.
    QELRep* NewInstance(int mesh, std::int32_t node = -1);
    std::uint32_t GetInstanceCount() const { return _nbInstances; }
    // The scene nodes' parents (-1 for a top node), parent before child, as built.
    void SetNodeParents(std::vector<std::int32_t> parents) { _nodeParents = std::move(parents); }
    const std::vector<std::int32_t>& NodeParents() const { return _nodeParents; }

    // Filled by the scene build: where each instance's cells take their part and colour.
    ScenePartSource& Parts() { return _parts; }
    const ScenePartSource& Parts() const { return _parts; }

    // Triangles drawn by one draw of the whole scene.
    std::uint64_t GetTriangleCount() const { return _triangles; }
    void SetListener(DrawListener* listener) { _listener = listener; }

    struct Batch
    {
        QELPrimitiveRep* leaf;
        std::uint64_t triangles;
    };

private:
    struct Mesh
    {
        std::vector<Batch> batches;
        std::uint64_t triangles;
        QEL3DBoundingGP* whole; // owned when the batches are views of it, else null
    };

    QELGroupRep* _root = nullptr;
    std::vector<Mesh> _meshes;
    std::uint64_t _triangles = 0;
    std::uint32_t _nbInstances = 0;
    ScenePartSource _parts;
    DrawListener* _listener = nullptr;
    std::vector<std::int32_t> _nodeParents;
};

// Triangles that a tessellation produces: separate ones, then strips and fans
// (a run of L >= 3 indices gives L - 2).
std::uint64_t CountTriangles(const QELTessellation& tessellation);
