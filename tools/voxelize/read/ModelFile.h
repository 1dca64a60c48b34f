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
    CadMeshing meshing;  // STEP and IGES files only
    bool isolate = true; // false: parse in this process (--no-isolate)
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
[[nodiscard]] bool ReadModelFile(const std::string& path, const CadMeshing& meshing,
                                 ParserMemory parserMemory, SceneData& data, Progress& progress,
                                 std::string& error);

// The meshing as the reader program's own arguments, exactly, and back; false for
// arguments that are not such.
std::vector<std::string> CadMeshingArguments(const CadMeshing& meshing);
[[nodiscard]] bool CadMeshingFromArguments(const std::vector<std::string>& arguments,
                                           CadMeshing& meshing);

// Fills `scene`, which Begin() has prepared, and `facts`. False with a
// one-line `error` for a missing, unreadable, unsupported or hostile file, or
// a model without triangles.
[[nodiscard]] bool LoadModel(const ModelRequest& request, Scene& scene, SceneFacts& facts,
                             Progress& progress, std::string& error);
