// A checked SceneData into the Scene the component draws: a group per node
// pushing the node's matrix, one shared primitive per mesh of the kind the
// reader chose, drawn by one instance node per reference.
#pragma once

#include <string>

class Scene;
struct SceneData;

// Adds the nodes under the scene's root, which Begin() has made, moving the
// meshes' arrays into the primitives. False with a one-line `error` when out
// of memory or when the scene holds no triangle. Up to `workers` threads fault in the
// face normals' pages.
[[nodiscard]] bool BuildScene(SceneData& data, Scene& scene, std::string& error,
                              unsigned int workers = 1);
