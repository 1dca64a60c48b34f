// A model file into the Scene: the file is checked here, parsed by the reader
// of its kind (CAD files by name: .step, .stp, .iges, .igs; binary STL and plain
// binary PLY by BinaryMeshReader.h; every other through assimp) in the isolated child
// (ModelReaderChild.h), and built on our side from the checked hand-over.
#pragma once

#include "read/CadLoader.h"
#include "read/ModelLoader.h"
#include "read/ModelReaderChild.h"

#include <cstdint>
#include <string>
#include <vector>

class Progress;
class Scene;
struct SceneData;
struct SceneFacts;

struct ModelRequest
{
    std::string path;
    ReaderLimits limits;
    CadMeshing meshing;    // STEP and IGES files only
    bool isolate = true;   // false: parse in this process (--no-isolate)
    bool textures = false; // a mesh file's base-colour textures, for the cells' colours
};

// The reader's deadline when --read-timeout gives none (limits.seconds 0): a few seconds
// and more per megabyte, so a small file that loops ends soon and a large CAD file, whose
// meshing takes longest, still has minutes.
double DefaultReadSeconds(std::uint64_t fileBytes);

// Reads the checked arrays alone, for a caller that wants them as they are; false with a
// one-line `error` as below.
[[nodiscard]] bool ReadModel(const ModelRequest& request, SceneData& data, Progress& progress,
                             std::string& error);

// The parse itself, in whichever process reads: the reader of the file's kind.
[[nodiscard]] bool ReadModelFile(const ModelRequest& request, ParserMemory parserMemory,
                                 SceneData& data, Progress& progress, std::string& error);

// What the reader program is told of the request beyond its path and limits (the meshing,
// exactly, and the textures), as its own arguments, and back; false for arguments that
// are not such.
std::vector<std::string> ReaderArguments(const ModelRequest& request);
[[nodiscard]] bool RequestFromReaderArguments(const std::vector<std::string>& arguments,
                                              ModelRequest& request);

// Fills `scene`, which Begin() has prepared, and `facts`. False with a
// one-line `error` for a missing, unreadable, unsupported or hostile file, or
// a model without triangles.
[[nodiscard]] bool LoadModel(const ModelRequest& request, Scene& scene, SceneFacts& facts,
                             Progress& progress, std::string& error);
