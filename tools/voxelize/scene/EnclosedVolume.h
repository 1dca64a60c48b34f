// The volume a model's triangles enclose: the signed volume of the tetrahedra from the
// origin to each world-space triangle, as the voxel pass receives them. Exact for a closed,
// consistently oriented surface (outward normals give a positive volume); for an open one
// it is only a number.
#pragma once

class QELRep;

// Draws the scene once; false when memory ran out (a primitive went undrawn).
[[nodiscard]] bool EnclosedVolume(QELRep& scene, double& volume);
