// The cross product of the two edges from the first corner, divided by its
// length in single precision; a degenerate triangle gets no direction (0).
#include "scene/FaceNormals.h"

#include "scene/SceneData.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

float NormalComponent(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

// Puts each triangle's normal, from `normalOf(triangle, n)`, on its first corner.
template <typename NormalOf> void SpreadFaceNormals(SceneMesh& mesh, const NormalOf& normalOf)
{
    const std::size_t room =
        3 * FaceNormalVertexBound(mesh.vertices.size() / 3, mesh.triangles.size() / 3);
    mesh.vertices.reserve(room);
    mesh.normals.reserve(room);
    std::vector<bool> given(mesh.vertices.size() / 3, false);
    mesh.normals.assign(mesh.vertices.size(), 0.0f);
    for (std::size_t t = 0; t < mesh.triangles.size(); t += 3)
    {
        float n[3];
        normalOf(t, n);
        std::size_t first = static_cast<std::size_t>(mesh.triangles[t]);
        float* at = &mesh.normals[3 * first];
        if (given[first] && std::memcmp(at, n, sizeof n) != 0)
        {
            first = given.size();
            for (int k = 0; k < 3; ++k)
            {
                mesh.vertices.push_back(
                    mesh.vertices[3 * static_cast<std::size_t>(mesh.triangles[t]) + k]);
                mesh.normals.push_back(0.0f);
            }
            given.push_back(false);
            mesh.triangles[t] = static_cast<int>(first);
            at = &mesh.normals[3 * first];
        }
        std::memcpy(at, n, sizeof n);
        given[first] = true;
    }
}

} // namespace

void WindingNormal(const float* a, const float* b, const float* c, float n[3])
{
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int k = 0; k < 3; ++k)
    {
        n[k] = length > 0.0f ? NormalComponent(n[k] / length) : 0.0f;
    }
}

void GiveFaceNormals(SceneMesh& mesh)
{
    SpreadFaceNormals(
        mesh,
        [&mesh](std::size_t t, float n[3])
        {
            const auto corner = [&](std::size_t k)
            { return &mesh.vertices[3 * static_cast<std::size_t>(mesh.triangles[t + k])]; };
            WindingNormal(corner(0), corner(1), corner(2), n);
        });
}

void SetFaceNormals(SceneMesh& mesh, const float* normals)
{
    SpreadFaceNormals(mesh,
                      [normals](std::size_t t, float n[3])
                      {
                          for (int k = 0; k < 3; ++k)
                          {
                              n[k] = NormalComponent(normals[t + static_cast<std::size_t>(k)]);
                          }
                      });
}
