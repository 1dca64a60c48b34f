// The built-in sample: a small pipe bracket made of all four primitive kinds
// under nested transforms, so a run without a model file exercises the whole
// path. A base plate of planar faces; a tower whose wall and lid are cylinders
// drawn as triangle strips; a dome on the tower, a curved face of separate
// triangles; an elbow pipe drawn as triangle fans; four corner bosses that
// share one cylinder mesh. Millimetres, z up, about 160 x 100 x 100.
#pragma once

#include <string>

class Scene;

// Fills `scene`, which Begin() has prepared; false only when out of memory.
[[nodiscard]] bool BuildSampleScene(Scene& scene, std::string& error);

// The name the sample goes by in summaries, dumps and run records.
inline constexpr const char* kSampleName = "built-in sample (pipe bracket)";
