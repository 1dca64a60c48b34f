// The assimp side of the tool. Point and line faces that triangulation leaves
// are skipped; indices are checked here for a clear message and again on our
// side of the hand-over.
#include "read/ModelLoader.h"
#include "read/GltfBounds.h"
#include "read/MeshTexture.h"

#include "base/Progress.h"
#include "scene/FaceNormals.h"
#include "scene/SceneData.h"

#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{

constexpr unsigned int kImportSteps = aiProcess_Triangulate;

// Owned by the importer once installed (its destructor deletes whatever
// handler it holds), so no reset is needed that could fail and leave a
// pointer to a dead object behind.
class LoadProgress : public Assimp::ProgressHandler
{
public:
    explicit LoadProgress(Progress& progress) : _progress(progress) {}
    bool Update(float percentage) override
    {
        if (percentage >= 0.0f)
        {
            _progress.SetFraction(static_cast<double>(percentage));
        }
        return true;
    }

private:
    Progress& _progress;
};

// Row r, column c of the aiMatrix4x4 goes to m[4 * c + r].
void ToColumnMajor(const aiMatrix4x4& t, float m[16])
{
    const float rows[4][4] = {{t.a1, t.a2, t.a3, t.a4},
                              {t.b1, t.b2, t.b3, t.b4},
                              {t.c1, t.c2, t.c3, t.c4},
                              {t.d1, t.d2, t.d3, t.d4}};
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
        {
            m[4 * c + r] = rows[r][c];
        }
    }
}

// Non-finite normals from a file become "no direction" (packs as +z).
float NormalComponent(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

std::uint32_t ToRgba(const aiColor4D& color)
{
    std::uint32_t rgba = 0;
    for (const float channel : {color.r, color.g, color.b, color.a})
    {
        const float clamped =
            std::isfinite(channel) ? std::min(1.0f, std::max(0.0f, channel)) : 0.0f;
        rgba = (rgba << 8) | static_cast<std::uint32_t>(std::lround(clamped * 255.0f));
    }
    return rgba;
}

// The material's base colour (a PBR file's), else its diffuse colour, as 0xRRGGBBAA.
void ReadMaterialColor(const aiScene& model, const aiMesh& source, SceneMesh& mesh)
{
    if (source.mMaterialIndex >= model.mNumMaterials ||
        model.mMaterials[source.mMaterialIndex] == nullptr)
    {
        return;
    }
    const aiMaterial& material = *model.mMaterials[source.mMaterialIndex];
    // The importer gives a file without materials one of its own (named as its default,
    // or not named at all, white in a PLY file): not the file's colour.
    aiString name;
    if (material.Get(AI_MATKEY_NAME, name) != aiReturn_SUCCESS || name.length == 0 ||
        std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0)
    {
        return;
    }
    aiColor4D color;
    if (material.Get(AI_MATKEY_BASE_COLOR, color) != aiReturn_SUCCESS &&
        material.Get(AI_MATKEY_COLOR_DIFFUSE, color) != aiReturn_SUCCESS)
    {
        return;
    }
    mesh.hasMaterialColor = true;
    mesh.materialRgba = ToRgba(color);
}

bool ReadTriangles(const aiMesh& source, SceneMesh& mesh, std::string& error)
{
    mesh.triangles.reserve(std::size_t{source.mNumFaces} * 3);
    for (unsigned int f = 0; f < source.mNumFaces; ++f)
    {
        const aiFace& face = source.mFaces[f];
        if (face.mNumIndices != 3)
        {
            continue;
        }
        for (unsigned int i = 0; i < 3; ++i)
        {
            if (face.mIndices[i] >= source.mNumVertices)
            {
                error = "a face refers to a vertex the mesh does not have";
                return false;
            }
            mesh.triangles.push_back(static_cast<int>(face.mIndices[i]));
        }
    }
    return true;
}

// Positions, corner colours and normals; the vertices keep room for `mostVertices`,
// so the face normals' copies stay in place.
void ReadVertices(const aiMesh& source, std::uint64_t mostVertices, SceneMesh& mesh)
{
    mesh.vertices.reserve(static_cast<std::size_t>(3 * mostVertices));
    mesh.vertices.resize(std::size_t{source.mNumVertices} * 3);
    for (std::size_t v = 0; v < source.mNumVertices; ++v)
    {
        mesh.vertices[3 * v] = source.mVertices[v].x;
        mesh.vertices[3 * v + 1] = source.mVertices[v].y;
        mesh.vertices[3 * v + 2] = source.mVertices[v].z;
    }
    if (source.HasVertexColors(0))
    {
        mesh.vertexRgba.resize(source.mNumVertices);
        for (std::size_t v = 0; v < source.mNumVertices; ++v)
        {
            mesh.vertexRgba[v] = ToRgba(source.mColors[0][v]);
        }
    }
    if (source.mNormals == nullptr)
    {
        return; // the scene build gives each triangle its own
    }
    mesh.normals.resize(mesh.vertices.size());
    for (std::size_t v = 0; v < source.mNumVertices; ++v)
    {
        mesh.normals[3 * v] = NormalComponent(source.mNormals[v].x);
        mesh.normals[3 * v + 1] = NormalComponent(source.mNormals[v].y);
        mesh.normals[3 * v + 2] = NormalComponent(source.mNormals[v].z);
    }
}

bool ReadMesh(const aiScene& model, const aiMesh& source, SceneMesh& mesh, std::string& error)
{
    ReadMaterialColor(model, source, mesh);
    // Offsets are ints of 3 * vertex number, also once face normals have
    // copied corners.
    const std::uint64_t mostVertices =
        source.mNormals != nullptr ? source.mNumVertices
                                   : FaceNormalVertexBound(source.mNumVertices, source.mNumFaces);
    if (mostVertices > static_cast<std::uint64_t>(INT_MAX / 3))
    {
        error = "a mesh has too many vertices";
        return false;
    }
    if (!ReadTriangles(source, mesh, error))
    {
        return false;
    }
    if (!mesh.triangles.empty())
    {
        ReadVertices(source, mostVertices, mesh);
    }
    return true;
}

// The importer names nodes a file leaves unnamed in angle brackets ("<STL_BINARY>"):
// those are not the file's names.
std::string FileNodeName(const std::string& name)
{
    const bool madeUp = name.size() >= 2 && name.front() == '<' && name.back() == '>';
    return madeUp ? std::string() : name;
}

bool ReadNodes(const aiScene& model, SceneData& scene, std::string& error)
{
    struct Pending
    {
        const aiNode* node;
        std::int32_t parent;
        int depth;
    };
    // Depth first, parent before child, in the file's child order: the order
    // the recursive walk used, so the groups draw in the same order.
    std::vector<Pending> stack{{model.mRootNode, -1, 0}};
    while (!stack.empty())
    {
        const Pending p = stack.back();
        stack.pop_back();
        if (p.depth > 256)
        {
            error = "the node hierarchy is deeper than 256";
            return false;
        }
        SceneNode node;
        node.parent = p.parent;
        node.name = FileNodeName(p.node->mName.C_Str());
        ToColumnMajor(p.node->mTransformation, node.matrix);
        for (const float m : node.matrix)
        {
            if (!std::isfinite(m))
            {
                error = "a node's transform is not finite";
                return false;
            }
        }
        for (unsigned int i = 0; i < p.node->mNumMeshes; ++i)
        {
            const unsigned int mesh = p.node->mMeshes[i];
            if (mesh >= model.mNumMeshes || model.mMeshes[mesh] == nullptr)
            {
                error = "a node refers to a mesh the file does not have";
                return false;
            }
            node.meshes.push_back(mesh);
        }
        const std::int32_t self = static_cast<std::int32_t>(scene.nodes.size());
        scene.nodes.push_back(std::move(node));
        for (unsigned int i = p.node->mNumChildren; i-- > 0;)
        {
            if (p.node->mChildren[i] != nullptr)
            {
                stack.push_back(Pending{p.node->mChildren[i], self, p.depth + 1});
            }
        }
    }
    return true;
}

FileUnit UnitOfScene(const aiScene& model)
{
    std::string format;
    bool hasFbxScale = false;
    double fbxScale = 1.0;
    if (model.mMetaData != nullptr)
    {
        aiString name;
        if (model.mMetaData->Get("SourceAsset_Format", name))
        {
            format = name.C_Str();
        }
        double scale = 0.0;
        float scaleFloat = 0.0f;
        if (model.mMetaData->Get("UnitScaleFactor", scale))
        {
            hasFbxScale = true;
            fbxScale = scale;
        }
        else if (model.mMetaData->Get("UnitScaleFactor", scaleFloat))
        {
            hasFbxScale = true;
            fbxScale = static_cast<double>(scaleFloat);
        }
    }
    return UnitOfFormat(format, hasFbxScale, fbxScale);
}

} // namespace

FileUnit UnitOfFormat(const std::string& format, bool hasFbxScale, double fbxScaleInCM)
{
    const auto starts = [&format](const char* prefix)
    { return format.compare(0, std::strlen(prefix), prefix) == 0; };
    if (starts("glTF"))
    {
        return FileUnit{"m (glTF)", 1000.0};
    }
    if (starts("Collada"))
    { // assimp has already scaled the root by the file's <unit>
        return FileUnit{"m (COLLADA: its <unit>, else metres)", 1000.0};
    }
    if (starts("Autodesk FBX") && hasFbxScale && std::isfinite(fbxScaleInCM) && fbxScaleInCM > 0.0)
    {
        const double inMM = 10.0 * fbxScaleInCM;
        char name[64];
        std::snprintf(name, sizeof name, "%.6g cm (FBX UnitScaleFactor)", fbxScaleInCM);
        return FileUnit{name, inMM};
    }
    return FileUnit{};
}

namespace
{

// The importer's reason, except where it finds no reader: then the formats it has.
std::string ImporterError(const Assimp::Importer& importer)
{
    std::string said = importer.GetErrorString();
    if (said.rfind("No suitable reader found", 0) != 0)
    {
        return said;
    }
    std::string extensions;
    importer.GetExtensionList(extensions); // "*.3ds;*.obj;..."
    std::string list;
    for (const char c : extensions)
    {
        list += c == ';' ? ' ' : c == '*' ? '\0' : c;
    }
    list.erase(std::remove(list.begin(), list.end(), '\0'), list.end());
    return "not a format the tool reads (" + list + ", and .step .stp .iges .igs)";
}

// Meshes there are, but none of them with a face of three or more corners.
bool OnlyPointsAndLines(const aiScene& model)
{
    bool any = false;
    for (unsigned int i = 0; i < model.mNumMeshes; ++i)
    {
        const aiMesh* mesh = model.mMeshes[i];
        if (mesh == nullptr)
        {
            continue;
        }
        if ((mesh->mPrimitiveTypes & (aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON)) != 0)
        {
            return false;
        }
        any = any || (mesh->mPrimitiveTypes & (aiPrimitiveType_POINT | aiPrimitiveType_LINE)) != 0;
    }
    return any;
}

// False when the glTF file declares bounds for its positions and a vertex lies outside.
bool WithinDeclaredBox(const SceneData& scene, const std::string& path)
{
    const DeclaredBox box = DeclaredPositionBox(path);
    if (!box.known)
    {
        return true;
    }
    for (const SceneMesh& mesh : scene.meshes)
    {
        for (std::size_t v = 0; v + 3 <= mesh.vertices.size(); v += 3)
        {
            if (!box.Holds(&mesh.vertices[v]))
            {
                return false;
            }
        }
    }
    return true;
}

// The reason for a file that cannot be read, in the one form every reason takes.
std::string CannotLoad(const std::string& path, const std::string& why)
{
    std::string message = "cannot load ";
    message += path;
    message += ": ";
    message += why;
    return message;
}

// The importer's scene, or null with the reason.
const aiScene* Import(Assimp::Importer& importer, const std::string& path, Progress& progress,
                      std::string& error)
{
    importer.SetProgressHandler(new LoadProgress(progress));
    progress.Begin("loading", 100);
    const aiScene* model = importer.ReadFile(path.c_str(), kImportSteps);
    progress.End();
    if (model == nullptr)
    {
        // The importer turns an allocation that failed into its error text.
        if (std::strcmp(importer.GetErrorString(), "std::bad_alloc") == 0)
        {
            throw std::bad_alloc();
        }
        error = CannotLoad(path, ImporterError(importer));
    }
    return model;
}

// Every mesh, and its texture's coordinates when they are to be read.
bool ReadMeshes(const aiScene& model, const std::string& path, MeshTextureUse textures,
                SceneData& scene, std::string& error)
{
    scene.meshes.resize(model.mNumMeshes);
    for (unsigned int i = 0; i < model.mNumMeshes; ++i)
    {
        if (model.mMeshes[i] != nullptr &&
            !ReadMesh(model, *model.mMeshes[i], scene.meshes[i], error))
        {
            return false;
        }
    }
    if (textures == MeshTextureUse::kRead)
    {
        MeshTextures images(model, path);
        for (unsigned int i = 0; i < model.mNumMeshes; ++i)
        {
            if (model.mMeshes[i] != nullptr && !scene.meshes[i].triangles.empty())
            {
                images.Apply(*model.mMeshes[i], i, scene);
            }
        }
    }
    return true;
}

} // namespace

bool ReadMeshModel(const std::string& path, SceneData& scene, Progress& progress,
                   std::string& error, ParserMemory parserMemory, MeshTextureUse textures)
{
    auto importer = std::make_unique<Assimp::Importer>();
    const aiScene* model = Import(*importer, path, progress, error);
    if (model == nullptr)
    {
        return false;
    }
    if (OnlyPointsAndLines(*model))
    {
        error = path + " holds no triangles, only points or lines: nothing to voxelise";
        return false;
    }
    if (model->mRootNode == nullptr)
    {
        error = path + " holds no triangles";
        return false;
    }
    scene.facts.format = "mesh";
    const FileUnit unit = UnitOfScene(*model);
    scene.facts.unit = unit.name;
    scene.facts.unitInMM = unit.inMM;
    if (!ReadMeshes(*model, path, textures, scene, error))
    {
        error = CannotLoad(path, error);
        return false;
    }
    if (unit.name.rfind("m (glTF)", 0) == 0 && !WithinDeclaredBox(scene, path))
    {
        error = CannotLoad(path,
                           "a vertex lies outside the bounds the file declares for its positions");
        return false;
    }
    if (!ReadNodes(*model, scene, error))
    {
        error = CannotLoad(path, error);
        return false;
    }
    if (parserMemory == ParserMemory::kLeftToExit)
    { // freeing a large model face by face takes longer than the exit
        static_cast<void>(importer.release());
    }
    return true;
}
