// STEP and IGES files into a SceneData, through OpenCASCADE's XCAF reading
// (names and colours kept). The assembly tree becomes nested nodes, each
// component pushing its own placement; a part used several times is meshed
// and stored once and drawn by one node per instance. Each B-rep face becomes
// a mesh of its surface's kind (plane: planar face, cylinder: cylinder, torus:
// curved pipe, any other: face) holding the face's oriented triangles and
// normals. Runs inside the isolated model reader. Lengths come back in
// millimetres, which the reader converts to from the file's declared unit.
#pragma once

#include <string>

class Progress;
struct SceneData;

struct CadMeshing
{
    double deflectionInMM = 0.0; // 0: a quarter of the finest cell the run will use
    double angleInDegrees = 30.0;
    // What fixes the finest cell: --size, else --levels, else the default size
    // (with the tool's fallback to 8 levels when it gives fewer than 4).
    double sizeInMM = 0.0;
    int levels = 0;
    double defaultSizeInMM = 10.0;
    double scale = 1.0;   // file millimetres to model millimetres (--scale)
    bool volume = false;  // measure the solids' volume (SceneFacts::solidVolumeMM3)
    bool parallel = true; // mesh faces on several threads (not for --jobs 1)
};

// IsCadFile and IsIgesFile (read/CadFiles.h) pick the reader in the tool itself, before
// the module that holds ReadCadModel is loaded.

// Built into the module libqelviz-voxelize-cad (ToolModules.h), not into the tool.
[[nodiscard]] bool ReadCadModel(const std::string& path, const CadMeshing& meshing,
                                SceneData& scene, Progress& progress, std::string& error);
