// A script's arrays straight into the triangles the voxel pass takes, as a capture of
// the scene SceneFromArrays builds would give them (world space, the same normals, face
// order), with the same checks and the same first error, but without that scene's copy
// of the arrays: for runs that need no scene (neither the box pass nor the interior).
#pragma once

#include "ArrayScene.h"

#include <string>

struct TriangleSoup;

// The soup at uniform `scale`, on up to `workers` threads; false with the one-line
// `error` SceneFromArrays gives for the same arrays. Throws std::bad_alloc when memory
// runs out.
[[nodiscard]] bool TrianglesFromArrays(const MeshArrays& arrays, float scale, unsigned int workers,
                                       TriangleSoup& soup, std::string& error);
