// The benchmarks' big meshes: the generated (3, 7) torus-knot tube of 8000 x 128 quads and
// mesh files shipped by Debian packages, loaded with assimp (pre-transformed, triangulated),
// each triangle optionally subdivided into n * n, with per-triangle face normals.
#pragma once

#include "QELVizBenchMeshes.h"

#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace QELVizBenchMeshFiles
{

struct MeshSource
{
    const char* name;
    const char* path; // null for the generated knot
    int subdivisions; // each edge split in this many parts (1: as loaded)
};

// Per-triangle face normals and the bounding box, from the final vertices.
inline void Finish(QELVizBenchMesh& mesh)
{
    using namespace QELVizBenchMeshDetail;
    mesh.normals.resize(mesh.vertices.size() / 3);
    for (int a = 0; a < 3; ++a)
    {
        mesh.boxMin[a] = HUGE_VALF;
        mesh.boxMax[a] = -HUGE_VALF;
    }
    for (std::size_t t = 0; t < mesh.TriangleCount(); ++t)
    {
        const float* v = &mesh.vertices[9 * t];
        const Vec3 n = Normalised(Cross(Sub({v[3], v[4], v[5]}, {v[0], v[1], v[2]}),
                                        Sub({v[6], v[7], v[8]}, {v[0], v[1], v[2]})));
        mesh.normals[3 * t] = float(n.x);
        mesh.normals[3 * t + 1] = float(n.y);
        mesh.normals[3 * t + 2] = float(n.z);
        for (int i = 0; i < 9; ++i)
        {
            mesh.boxMin[i % 3] = std::min(mesh.boxMin[i % 3], v[i]);
            mesh.boxMax[i % 3] = std::max(mesh.boxMax[i % 3], v[i]);
        }
    }
}

// Every triangle split into n * n by dividing its edges in n parts, in double, rounded once.
inline void AppendSubdivided(const double p[3][3], int n, std::vector<float>& out)
{
    const auto point = [&](int i, int j, float* to)
    {
        for (int a = 0; a < 3; ++a)
        {
            to[a] = float(p[0][a] + (p[1][a] - p[0][a]) * i / n + (p[2][a] - p[0][a]) * j / n);
        }
    };
    const auto emit = [&](int i0, int j0, int i1, int j1, int i2, int j2)
    {
        float v[9];
        point(i0, j0, v);
        point(i1, j1, v + 3);
        point(i2, j2, v + 6);
        out.insert(out.end(), v, v + 9);
    };
    for (int i = 0; i < n; ++i)
    {
        for (int j = 0; i + j < n; ++j)
        {
            emit(i, j, i + 1, j, i, j + 1);
            if (i + j + 2 <= n)
            {
                emit(i + 1, j, i + 1, j + 1, i, j + 1);
            }
        }
    }
}

inline bool Load(const MeshSource& source, QELVizBenchMesh& mesh)
{
    if (source.path == nullptr)
    {
        const float boxMin[3] = {0.0f, 0.0f, 0.0f};
        const float boxMax[3] = {1000.0f, 1000.0f, 1000.0f};
        mesh = MakeTorusKnotTube(3.0, 7.0, 8000, 128, boxMin, boxMax);
        Finish(mesh);
        return true;
    }
    const aiScene* scene =
        aiImportFile(source.path, aiProcess_Triangulate | aiProcess_PreTransformVertices);
    if (scene == nullptr)
    {
        return false;
    }
    mesh = QELVizBenchMesh();
    for (unsigned int m = 0; m < scene->mNumMeshes; ++m)
    {
        const aiMesh* part = scene->mMeshes[m];
        for (unsigned int f = 0; f < part->mNumFaces; ++f)
        {
            const aiFace& face = part->mFaces[f];
            if (face.mNumIndices != 3)
            {
                continue;
            }
            double p[3][3];
            for (int k = 0; k < 3; ++k)
            {
                const aiVector3D& v = part->mVertices[face.mIndices[k]];
                p[k][0] = v.x;
                p[k][1] = v.y;
                p[k][2] = v.z;
            }
            AppendSubdivided(p, source.subdivisions, mesh.vertices);
        }
    }
    aiReleaseImport(scene);
    Finish(mesh);
    return mesh.TriangleCount() > 0;
}

} // namespace QELVizBenchMeshFiles
