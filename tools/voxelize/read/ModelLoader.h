// Mesh files into a SceneData, through assimp. Assimp is asked only to
// triangulate: nothing that moves, merges or pre-transforms vertices, so the
// library sees the file's own coordinates and applies the node transforms
// itself. Runs inside the isolated model reader (ModelReaderChild.h).
//
// Mapping: each node becomes a scene node whose matrix is the node's transform
// (assimp's row-major aiMatrix4x4 turned column-major); each mesh a face mesh
// holding its vertices, normals and triangles as they come. A mesh without
// normals is left without: the scene build gives each triangle its own normal
// (FaceNormals.h), rather than smoothed normals that cost a spatial sort.
#pragma once

#include <string>

class Progress;
struct SceneData;

// What becomes of assimp's own copy of the model once the scene is read.
enum class ParserMemory
{
    kFreed,
    kLeftToExit // the isolated reader exits right after, which frees it all at once
};

// Whether the meshes' base-colour textures are read: only the cells' colours use them.
enum class MeshTextureUse
{
    kSkipped,
    kRead
};

// Fills `scene`. False with a one-line `error` for an unreadable or
// unsupported file, or a model without triangles.
[[nodiscard]] bool ReadMeshModel(const std::string& path, SceneData& scene, Progress& progress,
                                 std::string& error,
                                 ParserMemory parserMemory = ParserMemory::kFreed,
                                 MeshTextureUse textures = MeshTextureUse::kSkipped);

// The file's unit, from the format and assimp's scene metadata: glTF is in
// metres, COLLADA is converted to metres by assimp (from its declared unit),
// FBX declares centimetres per unit. Others are taken as millimetres.
struct FileUnit
{
    std::string name; // "" when the file declares none
    double inMM = 1.0;
};
FileUnit UnitOfFormat(const std::string& format, bool hasFbxScale, double fbxScaleInCM);
