/*
 * Converts between raw arrays and a SceneData in both directions. Going in, SceneFromArrays first
 * bounds the sizes, since the narrowing to int in the copies relies on it, then copies
 * coordinates, faces and optional normals, and touches the caller's scene only once each step has
 * passed. Going out, FlattenScene fills in missing normals, composes each node's world matrix from
 * its parent's and appends the meshes each node names, so a mesh named twice is written twice.
 * Matrices are 16 floats in column order, with the translation in elements 12 to 14.
 */
#include "ArrayScene.h"

#include "scene/FaceNormals.h"
#include "scene/SceneData.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace
{

// ToFloat turns a double past single range, or a NaN double, into infinity, so the one isfinite
// test catches bad values of both input types. On failure `to` is left partly checked and must be
// dropped.
template <typename T>
bool CopyFinite(const T* from, std::size_t rows, const char* what, std::vector<float>& to,
                std::string& error)
{
    to.resize(3 * rows);
    for (std::size_t i = 0; i < 3 * rows; ++i)
    {
        to[i] = ToFloat(from[i]);
        if (!std::isfinite(to[i]))
        {
            // Three values make a row, so a bad value at i = 7 is reported as row 2.
            error = std::string(what) + " " + std::to_string(i / 3) +
                    " is not finite in single "
                    "precision";
            return false;
        }
    }
    return true;
}

template <typename T>
bool CopyFaces(const T* from, std::size_t faces, std::size_t vertices, std::vector<int>& to,
               std::string& error)
{
    to.resize(3 * faces);
    for (std::size_t i = 0; i < 3 * faces; ++i)
    {
        const T v = from[i];
        // With 8 vertices, 7 passes while 8 and -1 are refused. The test is made before the
        // narrowing to int, so a large int64 number cannot wrap into range.
        if (v < 0 || static_cast<std::uint64_t>(v) >= vertices)
        {
            error = BadVertexNumber(i / 3, static_cast<std::int64_t>(v), vertices);
            return false;
        }
        // Relies on CheckMeshSize having run first, which keeps vertex numbers within an int.
        to[i] = static_cast<int>(v);
    }
    return true;
}

// Takes the point's fourth coordinate as 1 and ignores the matrix's bottom row, so there is no
// perspective divide. `out` must not overlap `p`, which is read again for each row.
void Transform(const float m[16], const float* p, float* out)
{
    for (int r = 0; r < 3; ++r)
    {
        out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    }
}

// Gives a times b, so b acts on a point first and a second. `out` must be separate from both
// inputs, which are still being read while it fills.
void Compose(const float a[16], const float b[16], float out[16])
{
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
            {
                sum += a[4 * k + r] * b[4 * c + k];
            }
            out[4 * c + r] = sum;
        }
    }
}

bool IsIdentity(const float m[16])
{
    for (int i = 0; i < 16; ++i)
    {
        // The diagonal sits at 0, 5, 10 and 15, the multiples of 5. The comparison is exact, so a
        // matrix off by rounding takes the ordinary transform path.
        if (m[i] != (i % 5 == 0 ? 1.0f : 0.0f))
        {
            return false;
        }
    }
    return true;
}

} // namespace

std::string BadVertexNumber(std::size_t face, std::int64_t vertex, std::size_t vertices)
{
    // The bound is spelled as a count and a literal "- 1", so a count of zero does not wrap
    // around.
    return "face " + std::to_string(face) + " names vertex " + std::to_string(vertex) +
           ", outside 0 .. " + std::to_string(vertices) + " - 1";
}

bool CheckMeshSize(const MeshArrays& arrays, std::string& error)
{
    if (arrays.faceCount == 0)
    {
        error = "the mesh has no faces";
        return false;
    }
    // Vertex offsets are ints of three times the number, face normals may add a vertex
    // per face.
    if (arrays.vertexCount + arrays.faceCount > static_cast<std::size_t>(INT_MAX / 3) ||
        arrays.faceCount > static_cast<std::size_t>(INT_MAX / 3))
    {
        // INT_MAX / 3 is 715827882, and three times that is 2147483646, just within an int.
        error = "the mesh is too large: at most " + std::to_string(INT_MAX / 3) +
                " vertices and faces together";
        return false;
    }
    return true;
}

bool SceneFromArrays(const MeshArrays& arrays, SceneData& scene, std::string& error)
{
    if (!CheckMeshSize(arrays, error))
    {
        return false;
    }
    SceneMesh mesh;
    // The && stops at the first failure, so a bad vertex is reported before any bad face.
    const bool copied =
        (arrays.verticesDouble ? CopyFinite(static_cast<const double*>(arrays.vertices),
                                            arrays.vertexCount, "vertex", mesh.vertices, error)
                               : CopyFinite(static_cast<const float*>(arrays.vertices),
                                            arrays.vertexCount, "vertex", mesh.vertices, error)) &&
        (arrays.facesWide ? CopyFaces(static_cast<const std::int64_t*>(arrays.faces),
                                      arrays.faceCount, arrays.vertexCount, mesh.triangles, error)
                          : CopyFaces(static_cast<const std::int32_t*>(arrays.faces),
                                      arrays.faceCount, arrays.vertexCount, mesh.triangles, error));
    if (!copied)
    {
        return false;
    }
    if (arrays.normals != nullptr)
    {
        std::vector<float> normals;
        const bool normalsCopied =
            arrays.normalsDouble ? CopyFinite(static_cast<const double*>(arrays.normals),
                                              arrays.faceCount, "normal of face", normals, error)
                                 : CopyFinite(static_cast<const float*>(arrays.normals),
                                              arrays.faceCount, "normal of face", normals, error);
        if (!normalsCopied)
        {
            return false;
        }
        SetFaceNormals(mesh, normals.data());
    }
    // Reached only when the checks have passed, so on failure the caller's meshes and nodes stay
    // as they were.
    scene.meshes.clear();
    scene.nodes.clear();
    scene.meshes.push_back(std::move(mesh));
    scene.nodes.emplace_back();
    scene.nodes.back().meshes.push_back(0);
    scene.facts.format = "arrays";
    return true;
}

bool FlattenScene(SceneData& scene, FlatMesh& flat, std::string& error)
{
    // Comes before any vertex is counted or copied, because face normals may add vertices to a
    // mesh. This changes the caller's scene.
    for (SceneMesh& mesh : scene.meshes)
    {
        if (mesh.normals.empty() && !mesh.triangles.empty())
        {
            GiveFaceNormals(mesh);
        }
    }
    std::vector<std::array<float, 16>> world(scene.nodes.size());
    // One pass is enough only if parents are listed before their children: a parent listed later
    // would still have an all-zero matrix here.
    for (std::size_t n = 0; n < scene.nodes.size(); ++n)
    {
        const SceneNode& node = scene.nodes[n];
        if (node.parent < 0)
        {
            std::copy(node.matrix, node.matrix + 16, world[n].begin());
        }
        else
        {
            Compose(world[static_cast<std::size_t>(node.parent)].data(), node.matrix,
                    world[n].data());
        }
        for (const std::uint32_t m : node.meshes)
        {
            const SceneMesh& mesh = scene.meshes[m];
            // The vertices already in `flat`. If earlier meshes gave 8, this mesh's triangle 0 1 2
            // becomes 8 9 10.
            const std::size_t base = flat.vertices.size() / 3;
            if (base + mesh.vertices.size() / 3 > static_cast<std::size_t>(INT32_MAX))
            {
                error = "the model has too many vertices for int32 vertex numbers";
                return false;
            }
            const bool identity = IsIdentity(world[n].data());
            for (std::size_t v = 0; v < mesh.vertices.size(); v += 3)
            {
                float p[3] = {mesh.vertices[v], mesh.vertices[v + 1], mesh.vertices[v + 2]};
                // Skipping the arithmetic for the identity passes the coordinates on bit for bit.
                if (!identity)
                {
                    Transform(world[n].data(), &mesh.vertices[v], p);
                }
                flat.vertices.insert(flat.vertices.end(), p, p + 3);
            }
            for (std::size_t t = 0; t < mesh.triangles.size(); t += 3)
            {
                for (int k = 0; k < 3; ++k)
                {
                    flat.faces.push_back(static_cast<std::int32_t>(
                        base +
                        static_cast<std::size_t>(mesh.triangles[t + static_cast<std::size_t>(k)])));
                }
                // Normals are stored per vertex, three floats each, so a first corner at vertex 5
                // reads from element 15.
                const float* normal =
                    &mesh.normals[3 * static_cast<std::size_t>(mesh.triangles[t])];
                flat.normals.insert(flat.normals.end(), normal, normal + 3);
            }
        }
    }
    return true;
}
