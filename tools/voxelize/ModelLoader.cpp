// The assimp side of the tool. Point and line faces that triangulation leaves
// are skipped; every index is checked against its mesh before it becomes an
// offset, since the render reads the arrays without bounds tests.
#include "ModelLoader.h"

#include "Progress.h"
#include "QEL3DBoundingGP.h"
#include "QEL4x4Matrix.h"
#include "QELGroupRep.h"
#include "SceneRep.h"

#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <vector>

namespace
{

constexpr unsigned int kImportSteps = aiProcess_Triangulate | aiProcess_GenSmoothNormals;
// Bounds the recursion in Builder::Node, and so the stack a deeply nested file can use. The root
// is depth 0, so depth 256 still passes and 257 fails.
constexpr int kMaxNodeDepth = 256;

class LoadProgress : public Assimp::ProgressHandler
{
public:
    explicit LoadProgress(Progress& progress) : _progress(progress) {}
    bool Update(float percentage) override
    {
        // A negative value means the progress is unknown, so the bar stays where it was.
        if (percentage >= 0.0f)
        {
            _progress.SetFraction(static_cast<double>(percentage));
        }
        // Returning false would ask assimp to abandon the import.
        return true;
    }

private:
    Progress& _progress;
};

// Row r, column c of the aiMatrix4x4 goes to m[4 * c + r].
QEL4x4Matrix ToColumnMajor(const aiMatrix4x4& t)
{
    const float rows[4][4] = {{t.a1, t.a2, t.a3, t.a4},
                              {t.b1, t.b2, t.b3, t.b4},
                              {t.c1, t.c2, t.c3, t.c4},
                              {t.d1, t.d2, t.d3, t.d4}};
    QEL4x4Matrix m;
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
        {
            // A translation sits in a4, b4, c4, the last column: a4 is rows[0][3] and lands in
            // m[12], b4 in m[13], c4 in m[14].
            m[4 * c + r] = rows[r][c];
        }
    }
    return m;
}

// The mesh as a face primitive, or null when it holds no triangle. Fails only
// for an index outside the mesh or a mesh too large for int offsets.
bool MakeFace(const aiMesh& mesh, QEL3DBoundingGP*& face, std::string& error)
{
    // Set first so that a true return with a null face can mean "no triangles", which the caller
    // tells apart from a failure.
    face = nullptr;
    // Keeps 3 * index + 2 within int for every vertex. With a 32-bit int the limit is 715827882
    // vertices, whose last float offset is 2147483645.
    if (mesh.mNumVertices > static_cast<unsigned int>(INT_MAX / 3))
    {
        error = "a mesh has too many vertices";
        return false;
    }
    QELTessellation t;
    for (unsigned int f = 0; f < mesh.mNumFaces; ++f)
    {
        const aiFace& faceIndices = mesh.mFaces[f];
        if (faceIndices.mNumIndices != 3)
        {
            continue;
        }
        for (unsigned int i = 0; i < 3; ++i)
        {
            const unsigned int index = faceIndices.mIndices[i];
            if (index >= mesh.mNumVertices)
            {
                error = "a face refers to a vertex the mesh does not have";
                return false;
            }
            // Offsets count floats, not vertices: index 5 becomes 15, where the x of vertex 5 is
            // stored. The check above also keeps this product from overflowing.
            t.triangles.push_back(static_cast<int>(index * 3));
        }
    }
    if (t.triangles.empty())
    {
        return true;
    }
    // All vertices are copied, even those no kept triangle uses, because the offsets above were
    // computed from the mesh's own numbering. Dropping some would mean renumbering the triangles.
    t.vertices.resize(static_cast<std::size_t>(mesh.mNumVertices) * 3);
    for (std::size_t v = 0; v < mesh.mNumVertices; ++v)
    {
        t.vertices[3 * v] = mesh.mVertices[v].x;
        t.vertices[3 * v + 1] = mesh.mVertices[v].y;
        t.vertices[3 * v + 2] = mesh.mVertices[v].z;
    }
    if (mesh.mNormals != nullptr)
    {
        t.normals.resize(t.vertices.size());
        for (std::size_t v = 0; v < mesh.mNumVertices; ++v)
        {
            t.normals[3 * v] = mesh.mNormals[v].x;
            t.normals[3 * v + 1] = mesh.mNormals[v].y;
            t.normals[3 * v + 2] = mesh.mNormals[v].z;
        }
    }
    else
    {
        t.normals.assign(t.vertices.size(), 0.0f); // no direction: packs as +z
    }
    // The arrays are moved, not copied, so t must not be read after this. The new face is handed
    // to the caller through the reference.
    face = new (std::nothrow) QEL3DFaceGP(std::move(t));
    if (face == nullptr)
    {
        error = "out of memory";
        return false;
    }
    return true;
}

// Walks assimp's node tree depth first and builds the matching groups straight into the scene.
// What was added before a failure is not taken back here. The model is only referenced, so the
// importer that owns it must stay alive during the walk.
struct Builder
{
    const aiScene& model;
    Scene& scene;
    std::vector<int> meshIndex; // scene mesh of each assimp mesh; -1 none, -2 not made yet
    std::string& error;

    bool Fail(const std::string& message)
    {
        error = message;
        return false;
    }

    // Gives the scene mesh for an assimp mesh, converting it on first use. True with sceneMesh at
    // -1 means the mesh has no triangles, which is not an error.
    bool Mesh(unsigned int index, int& sceneMesh)
    {
        if (index >= model.mNumMeshes || model.mMeshes[index] == nullptr)
        {
            return Fail("a node refers to a mesh the file does not have");
        }
        // Two nodes that name the same mesh convert it once: the second finds the stored index and
        // gets another instance of it. A mesh without triangles is remembered too, as -1, so it
        // isn't scanned again.
        if (meshIndex[index] == -2)
        {
            QEL3DBoundingGP* face = nullptr;
            if (!MakeFace(*model.mMeshes[index], face, error))
            {
                return false;
            }
            meshIndex[index] = face == nullptr ? -1 : scene.AddMesh(face);
            // A negative index alone is ambiguous: with a null face it means an empty mesh, with a
            // real face it means AddMesh failed.
            if (face != nullptr && meshIndex[index] < 0)
            {
                return Fail("out of memory");
            }
        }
        sceneMesh = meshIndex[index];
        return true;
    }

    // Adds one group for the node, then its mesh instances, then its children under that group, so
    // each node's transform stays separate and nests as in the file.
    bool Node(const aiNode& node, QELGroupRep& parent, int depth)
    {
        if (depth > kMaxNodeDepth)
        {
            return Fail("the node hierarchy is deeper than " + std::to_string(kMaxNodeDepth));
        }
        QELGroupRep* group = new (std::nothrow) QELGroupRep(ToColumnMajor(node.mTransformation));
        if (group == nullptr || parent.AddChild(group) == 0)
        {
            return Fail("out of memory");
        }
        for (unsigned int i = 0; i < node.mNumMeshes; ++i)
        {
            int sceneMesh = -1;
            if (!Mesh(node.mMeshes[i], sceneMesh))
            {
                return false;
            }
            // A node whose meshes are all empty still keeps its group, since its children need the
            // transform.
            if (sceneMesh < 0)
            {
                continue;
            }
            QELRep* instance = scene.NewInstance(sceneMesh);
            if (instance == nullptr || group->AddChild(instance) == 0)
            {
                return Fail("out of memory");
            }
        }
        for (unsigned int i = 0; i < node.mNumChildren; ++i)
        {
            if (node.mChildren[i] != nullptr && !Node(*node.mChildren[i], *group, depth + 1))
            {
                return false;
            }
        }
        return true;
    }
};

// Assimp's own messages say what went wrong, but not always which file.
bool CheckReadable(const std::string& path, std::string& error)
{
    // stat follows symbolic links, so a link to a regular file is accepted, while a directory or a
    // pipe is refused below. A file without read permission can still pass here; opening it is
    // left to the importer.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
    {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode))
    {
        error = "cannot read " + path + ": not a regular file";
        return false;
    }
    return true;
}

} // namespace

bool LoadModel(const std::string& path, Scene& scene, Progress& progress, std::string& error)
{
    if (!CheckReadable(path, error))
    {
        return false;
    }
    Assimp::Importer importer;
    LoadProgress handler(progress);
    // The importer takes ownership of its handler and would delete this stack object when
    // destroyed. It is therefore detached right after ReadFile, before any return.
    importer.SetProgressHandler(&handler);
    progress.Begin("loading", 100);
    const aiScene* model = importer.ReadFile(path.c_str(), kImportSteps);
    importer.SetProgressHandler(nullptr);
    progress.End();
    if (model == nullptr)
    {
        error = "cannot load " + path + ": " + importer.GetErrorString();
        return false;
    }
    if (model->mRootNode == nullptr)
    {
        error = path + " holds no triangles";
        return false;
    }
    // Every mesh starts at -2, so meshes that no node refers to are never converted. The builder
    // writes its messages into the same error string, which gets the path put in front below.
    Builder builder{*model, scene, std::vector<int>(model->mNumMeshes, -2), error};
    if (!builder.Node(*model->mRootNode, *scene.GetRoot(), 0))
    {
        error = "cannot load " + path + ": " + error;
        return false;
    }
    // The walk can succeed and still yield nothing, for instance when the nodes hold only points
    // and lines.
    if (scene.GetTriangleCount() == 0)
    {
        error = path + " holds no triangles";
        return false;
    }
    return true;
}
