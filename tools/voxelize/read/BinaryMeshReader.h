// The two packed layouts large meshes mostly come in, read without assimp: a
// binary STL, and a binary little-endian PLY whose vertices are exactly float
// x, y, z and whose faces are exactly one list (uchar count, int or uint
// indices) of three indices each. Both are a header and packed arrays, so they
// are parsed in one pass straight into the scene arrays, with no object per
// face. The scene is the one assimp gives for the same file (ModelLoader.h):
// the same vertices, triangles and order, the STL's normal on each corner of
// its facet, and no normals for the PLY. Anything else (ASCII, big-endian,
// other properties or elements, a face of another size, an index out of range,
// a length that does not match) is not read here, and assimp reads it or says
// what is wrong with it. Runs inside the isolated model reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct SceneData;

enum class BinaryMeshKind
{
    kNone,
    kStl,
    kPly
};

// By the file's name, as assimp chooses its importer (case-insensitive ending).
BinaryMeshKind BinaryMeshKindOf(const std::string& path);

// True with `scene` filled when the bytes are one of the layouts above;
// otherwise false with `scene` left empty.
[[nodiscard]] bool ReadBinaryMesh(const std::uint8_t* bytes, std::size_t size, BinaryMeshKind kind,
                                  SceneData& scene);

// The same on a file, read through a small window; up to `workers` threads fault in the
// arrays' pages first.
[[nodiscard]] bool ReadBinaryMeshFile(const std::string& path, SceneData& scene,
                                      unsigned int workers = 1);
