// A benchmark mesh as the host hands it to the generator: one face of separate triangles in
// model millimetres, each triangle's normal at each of its vertices, drawn without a
// transform, so the tree sees the mesh's own coordinates.
#pragma once

#include "QELVizBenchMeshes.h"

#include "QEL3DBoundingGP.h"

inline QELTessellation SeparateTriangles(const QELVizBenchMesh& mesh)
{
    QELTessellation tessellation;
    tessellation.vertices = mesh.vertices;
    tessellation.normals.reserve(mesh.vertices.size());
    tessellation.triangles.reserve(3 * mesh.TriangleCount());
    for (std::size_t t = 0; t < mesh.TriangleCount(); ++t)
    {
        for (int corner = 0; corner < 3; ++corner)
        {
            tessellation.normals.insert(tessellation.normals.end(), mesh.normals.begin() + 3 * t,
                                        mesh.normals.begin() + 3 * t + 3);
            tessellation.triangles.push_back(static_cast<int>(9 * t) + 3 * corner);
        }
    }
    return tessellation;
}
