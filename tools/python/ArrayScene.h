// A script's arrays into the scene the pipeline draws, and a model file's scene back into
// arrays. The arrays are copied and checked first (finite coordinates, vertex numbers in
// range), so nothing a script hands over reaches the library unchecked.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

struct SceneData;

// A value in single precision; past its range (where the conversion itself would be
// undefined) or not a number, infinity.
inline float ToFloat(float value)
{
    return value;
}
inline float ToFloat(double value)
{
    // Below 2^128 - 2^103 a double rounds to a finite float.
    return std::fabs(value) < 0x1.ffffffp127 ? static_cast<float>(value)
                                             : std::numeric_limits<float>::infinity();
}

// C-contiguous rows of three; vertices and normals float32 or float64, faces int32 or
// int64. `normals` null: each face gets its winding's normal, as a file without normals.
struct MeshArrays
{
    const void* vertices = nullptr;
    bool verticesDouble = false;
    std::size_t vertexCount = 0;
    const void* faces = nullptr;
    bool facesWide = false; // int64
    std::size_t faceCount = 0;
    const void* normals = nullptr;
    bool normalsDouble = false;
};

// False with `error` for arrays without faces or too large for the scene's int offsets.
[[nodiscard]] bool CheckMeshSize(const MeshArrays& arrays, std::string& error);
// The line for face `face` naming vertex `vertex` of `vertices`, out of range.
std::string BadVertexNumber(std::size_t face, std::int64_t vertex, std::size_t vertices);

// One mesh of separate triangles under the root; false with a one-line `error` naming
// the first bad row.
[[nodiscard]] bool SceneFromArrays(const MeshArrays& arrays, SceneData& scene, std::string& error);

// Every drawn mesh, in draw order, its vertices through its node's matrices (single
// precision), and one normal per face: the one on its first corner, the one the voxel
// pass reads (a face without one gets its winding's).
struct FlatMesh
{
    std::vector<float> vertices;
    std::vector<std::int32_t> faces;
    std::vector<float> normals;
};

// False with `error` when the scene is too large to give as int32 vertex numbers.
[[nodiscard]] bool FlattenScene(SceneData& scene, FlatMesh& flat, std::string& error);
