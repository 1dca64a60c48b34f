// A model file into the Scene: the file is checked here, parsed by the reader
// of its kind in the isolated child (ModelReaderChild.h), and built on our side
// from the checked hand-over.
#pragma once

#include "ModelReaderChild.h"

#include <string>

class Progress;
class Scene;
struct SceneFacts;

struct ModelRequest
{
    std::string path;
    ReaderLimits limits;
};

// Fills `scene`, which Begin() has prepared, and `facts`. False with a
// one-line `error` for a missing, unreadable, unsupported or hostile file, or
// a model without triangles.
[[nodiscard]] bool LoadModel(const ModelRequest& request, Scene& scene, SceneFacts& facts,
                             Progress& progress, std::string& error);
