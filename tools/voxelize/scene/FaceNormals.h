// Each triangle's own normal for a mesh that has none: the unit normal of its
// winding, put on its first corner, the corner whose normal the voxel pass
// reads. A corner that already starts a triangle of another normal is copied
// (same coordinates, so the same cells) so that every triangle keeps its own.
#pragma once

#include <cstdint>

struct SceneMesh;

// `workers` threads may fault the arrays' new pages in beforehand; the normals are the
// same for any number.
void GiveFaceNormals(SceneMesh& mesh, unsigned int workers = 1);
// The unit normal of the winding of corners a, b, c (x, y, z each), as GiveFaceNormals
// gives it: zero for a degenerate triangle.
void WindingNormal(const float* a, const float* b, const float* c, float n[3]);
// The same with the normals given, three floats per triangle (a non-finite component
// gives no direction, as from a file).
void SetFaceNormals(SceneMesh& mesh, const float* normals);

// The vertices a mesh may hold once given face normals: each triangle can add
// a copy of its first corner. Arrays reserved for that many never move.
inline std::uint64_t FaceNormalVertexBound(std::uint64_t vertices, std::uint64_t triangles)
{
    return vertices + triangles;
}
