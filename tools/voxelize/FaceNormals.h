// Each triangle's own normal for a mesh that has none: the unit normal of its
// winding, put on its first corner, the corner whose normal the voxel pass
// reads. A corner that already starts a triangle of another normal is copied
// (same coordinates, so the same cells) so that every triangle keeps its own.
#pragma once

struct SceneMesh;

void GiveFaceNormals(SceneMesh& mesh);
