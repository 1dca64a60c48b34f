// Turns vertex numbers into the float offsets (3 * vertex) the platform's
// tessellations use; the decoder has already checked every number against its
// mesh, so no render can read outside the arrays. Meshes without triangles are
// never made, and nothing references them; meshes without normals get each
// triangle's own here, on our side of the hand-over.
#include "scene/SceneBuild.h"

#include "QEL3DBoundingGP.h"
#include "QEL4x4Matrix.h"
#include "QELGroupRep.h"
#include "scene/FaceNormals.h"
#include "scene/SceneData.h"
#include "scene/SceneRep.h"

#include <new>
#include <vector>

namespace
{

QEL3DBoundingGP* MakePrimitive(SceneMesh& mesh, unsigned int workers)
{
    if (mesh.normals.empty())
    {
        GiveFaceNormals(mesh, workers);
    }
    QELTessellation t;
    t.vertices = std::move(mesh.vertices);
    t.normals = std::move(mesh.normals);
    for (int& vertex : mesh.triangles)
    {
        vertex *= 3;
    }
    t.triangles = std::move(mesh.triangles);
    switch (mesh.kind)
    {
    case MeshKind::kPlanarFace:
        return new (std::nothrow) QEL3DPlanarFaceGP(std::move(t));
    case MeshKind::kCylinder:
        return new (std::nothrow) QEL3DCylinderGP(std::move(t));
    case MeshKind::kCurvedPipe:
        return new (std::nothrow) QEL3DCurvedPipeGP(std::move(t));
    case MeshKind::kFace:
        break;
    }
    return new (std::nothrow) QEL3DFaceGP(std::move(t));
}

// Each triangle's corners' colours, taken before the face normals renumber the corners.
std::vector<std::uint32_t> CornerColors(const SceneMesh& mesh)
{
    std::vector<std::uint32_t> corners(mesh.triangles.size());
    for (std::size_t i = 0; i < corners.size(); ++i)
    {
        corners[i] = mesh.vertexRgba[static_cast<std::size_t>(mesh.triangles[i])];
    }
    return corners;
}

// Each triangle's corners' texture coordinates, taken as the colours are.
ScenePartSource::Textured CornerUvs(const SceneMesh& mesh)
{
    ScenePartSource::Textured textured;
    textured.texture = static_cast<std::uint32_t>(mesh.texture);
    textured.wrap[0] = mesh.wrap[0];
    textured.wrap[1] = mesh.wrap[1];
    textured.uvs.resize(2 * mesh.triangles.size());
    for (std::size_t i = 0; i < mesh.triangles.size(); ++i)
    {
        const std::size_t v = static_cast<std::size_t>(mesh.triangles[i]);
        textured.uvs[2 * i] = mesh.uvs[2 * v];
        textured.uvs[2 * i + 1] = mesh.uvs[2 * v + 1];
    }
    return textured;
}

// The cells' colour: the file's own for the face or shape, else the nearest instance's
// above it (`placed`, the node's or an ancestor's), else the mesh's texture (`textured`,
// its index, or -1), else its corner colours (`corners`, their index, or -1), else the
// material's. A textured instance keeps the later sources too, which the cells never
// reach while the texture samples.
ScenePartSource::Instance InstanceSource(const SceneMesh& mesh, std::uint32_t node,
                                         const SceneNode* placed, std::int32_t corners,
                                         std::int32_t textured)
{
    ScenePartSource::Instance instance;
    instance.node = node;
    instance.textured = mesh.hasColor || placed != nullptr ? -1 : textured;
    instance.hasColor = true;
    if (mesh.hasColor)
    {
        instance.rgba = mesh.rgba;
    }
    else if (placed != nullptr)
    {
        instance.rgba = placed->rgba;
    }
    else if (corners >= 0)
    {
        instance.hasColor = false;
        instance.corners = corners;
    }
    else if (mesh.hasMaterialColor)
    {
        instance.rgba = mesh.materialRgba;
    }
    else
    {
        instance.hasColor = false;
    }
    return instance;
}

// What the build has made of a file mesh: its scene mesh (-1 no triangles, -2 not made
// yet) and its entries among the parts' corner colours and texture coordinates (-1 none).
struct MadeMesh
{
    int sceneMesh = -2;
    std::int32_t corners = -1;
    std::int32_t textured = -1;
};

// The mesh's primitive and part entries, made for the first node that uses it; false
// when out of memory.
bool MakeMesh(SceneMesh& mesh, MadeMesh& made, Scene& scene, unsigned int workers)
{
    ScenePartSource& parts = scene.Parts();
    const bool empty = mesh.triangles.empty();
    if (!empty && !mesh.vertexRgba.empty())
    {
        made.corners = static_cast<std::int32_t>(parts.corners.size());
        parts.corners.push_back(CornerColors(mesh));
    }
    if (!empty && mesh.texture >= 0)
    {
        made.textured = static_cast<std::int32_t>(parts.textured.size());
        parts.textured.push_back(CornerUvs(mesh));
    }
    made.sceneMesh = empty ? -1 : scene.AddMesh(MakePrimitive(mesh, workers));
    return empty || made.sceneMesh >= 0;
}

// The group under `parent` that carries the node's transform, or null when out of memory.
QELGroupRep* AddGroup(const SceneNode& node, QELGroupRep& parent)
{
    QEL4x4Matrix matrix;
    for (int k = 0; k < 16; ++k)
    {
        matrix[k] = node.matrix[k];
    }
    QELGroupRep* group = new (std::nothrow) QELGroupRep(matrix);
    if (group == nullptr || parent.AddChild(group) == 0)
    {
        return nullptr;
    }
    return group;
}

// One instance of a made mesh in node `node`'s group; false when out of memory.
bool AddInstance(const SceneMesh& mesh, const MadeMesh& made, std::uint32_t node,
                 const SceneNode* coloured, QELGroupRep& group, Scene& scene)
{
    // The part's entry first: once made, the instance must reach its group with
    // nothing between that can throw.
    scene.Parts().instances.push_back(
        InstanceSource(mesh, node, coloured, made.corners, made.textured));
    QELRep* instance = scene.NewInstance(made.sceneMesh, static_cast<std::int32_t>(node));
    if (instance == nullptr)
    {
        return false;
    }
    if (mesh.hasColor)
    {
        instance->SetGraphicAttributeSet(
            QELGraphicAttributeSet(QELGraphicAttributeSet::kDefaultWord0, mesh.rgba));
    }
    return group.AddChild(instance) != 0;
}

std::vector<std::int32_t> NodeParents(const std::vector<SceneNode>& nodes)
{
    std::vector<std::int32_t> parents;
    parents.reserve(nodes.size());
    for (const SceneNode& node : nodes)
    {
        parents.push_back(node.parent);
    }
    return parents;
}

} // namespace

bool BuildScene(SceneData& data, Scene& scene, std::string& error, unsigned int workers)
{
    error = "out of memory";
    std::vector<MadeMesh> made(data.meshes.size());
    std::vector<QELGroupRep*> groups(data.nodes.size(), nullptr);
    std::vector<const SceneNode*> coloured(data.nodes.size(), nullptr); // nearest with a colour
    ScenePartSource& parts = scene.Parts();
    parts.nodes.reserve(data.nodes.size());
    parts.textures = std::move(data.textures);
    for (std::size_t i = 0; i < data.nodes.size(); ++i)
    {
        const SceneNode& node = data.nodes[i];
        parts.nodes.push_back(ScenePartSource::Node{node.parent, node.name});
        coloured[i] = node.hasColor      ? &node
                      : node.parent >= 0 ? coloured[static_cast<std::size_t>(node.parent)]
                                         : nullptr;
        QELGroupRep* parent =
            node.parent < 0 ? scene.GetRoot() : groups[static_cast<std::size_t>(node.parent)];
        groups[i] = AddGroup(node, *parent);
        if (groups[i] == nullptr)
        {
            return false;
        }
        for (const std::uint32_t m : node.meshes)
        {
            if (made[m].sceneMesh == -2 && !MakeMesh(data.meshes[m], made[m], scene, workers))
            {
                return false;
            }
            if (made[m].sceneMesh >= 0 &&
                !AddInstance(data.meshes[m], made[m], static_cast<std::uint32_t>(i), coloured[i],
                             *groups[i], scene))
            {
                return false;
            }
        }
    }
    if (scene.GetTriangleCount() == 0)
    {
        error = "the model holds no triangles";
        return false;
    }
    scene.SetNodeParents(NodeParents(data.nodes));
    error.clear();
    return true;
}
