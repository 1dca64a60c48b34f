// Model files into a Scene, through assimp. Assimp is asked only to triangulate
// and to fill in missing normals: nothing that moves, merges or pre-transforms
// vertices, so the library sees the file's own coordinates and applies the
// node transforms itself.
//
// Mapping: each node becomes a group whose pushed matrix is the node's
// transform (assimp's row-major aiMatrix4x4 turned column-major); each mesh a
// face primitive holding its vertex, normal and index arrays as they come,
// faces as separate triangles, indices as float offsets (3 * vertex).
#pragma once

#include <string>

class Progress;
class Scene;

// Fills `scene`, which Begin() has prepared. False with a one-line `error`
// for a missing, unreadable or unsupported file, or a model without triangles.
[[nodiscard]] bool LoadModel(const std::string& path, Scene& scene, Progress& progress,
                             std::string& error);
