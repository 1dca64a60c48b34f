// The scene as a model reader hands it over: plain arrays, no library objects,
// so it can cross a pipe from the isolated reader and be checked on our side
// before anything is built from it (SceneWire.h holds the byte form, SceneBuild
// turns it into groups and primitives).
//
// Nodes come parent before child (node 0 is the root, its parent -1); each node
// has a column-major matrix pushed around its children and the meshes it draws.
// A mesh that several nodes draw is stored once. Vertex numbers, not float
// offsets: the offsets are made on our side once every number is checked. A
// mesh the file gives no normals crosses without them, and the build gives
// each triangle its own (FaceNormals.h): half the bytes to hand over.
#pragma once

#include "scene/TextureImage.h"

#include <cstdint>
#include <string>
#include <vector>

// The primitive a mesh becomes; the numbers are part of the byte form.
enum class MeshKind : std::uint8_t
{
    kFace = 0,
    kPlanarFace = 1,
    kCylinder = 2,
    kCurvedPipe = 3
};
constexpr int kMeshKindCount = 4;

struct SceneMesh
{
    MeshKind kind = MeshKind::kFace;
    bool hasColor = false;
    std::uint32_t rgba = 0; // 0xRRGGBBAA, with hasColor
    // The material's diffuse or base colour of a mesh file: only the cells' colours
    // use it, so the instance's attribute set (and the stream) stays as it was.
    bool hasMaterialColor = false;
    std::uint32_t materialRgba = 0;
    std::vector<std::uint32_t> vertexRgba; // 0xRRGGBBAA per vertex, or none
    std::vector<float> vertices;           // x, y, z per vertex
    std::vector<float> normals; // x, y, z per vertex, or none: then each triangle gets its own
    std::vector<int> triangles; // three vertex numbers per triangle (offsets once built)
    // A base-colour texture (mesh files only, when the cells' attributes are asked for):
    // its index in SceneData::textures, or -1, how u and v wrap, and u, v per vertex.
    std::int32_t texture = -1;
    TextureWrap wrap[2] = {TextureWrap::kRepeat, TextureWrap::kRepeat};
    std::vector<float> uvs;
};

struct SceneNode
{
    std::int32_t parent = -1;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<std::uint32_t> meshes;
    std::string name; // the file's name of the node or instance, "" for none
    // A CAD instance's own colour, for the faces below it that have none of their own:
    // only the cells' colours use it.
    bool hasColor = false;
    std::uint32_t rgba = 0; // 0xRRGGBBAA
};

// What the reader found, for the summary.
struct SceneFacts
{
    std::string format;    // "mesh" or "cad"
    std::string unit;      // the unit the file declares, or "" when none
    double unitInMM = 1.0; // millimetres per file unit
    // Set on our side from the decoded scene, not sent.
    std::uint32_t meshesWithFaceNormals = 0; // meshes with triangles but no normals
    std::uint32_t meshCount = 0;
    // CAD files only.
    std::uint32_t parts = 0;
    std::uint32_t instances = 0;
    std::uint32_t facesByKind[kMeshKindCount] = {0, 0, 0, 0};
    std::uint32_t unmeshedFaces = 0;
    double deflectionInMM = 0.0;
    double angleInDegrees = 0.0;
    double meshMilliseconds = 0.0;
    // The volume of the file's B-rep solids in file millimetres cubed, by OpenCASCADE's
    // mass properties; only when asked for and the file has a solid.
    bool hasSolidVolume = false;
    double solidVolumeMM3 = 0.0;
    // Meshes whose texture the reader could not use, and why the first could not; these
    // cross with the textures, only when there are any.
    std::uint32_t texturesUnused = 0;
    std::string textureNote;
};

struct SceneData
{
    std::vector<SceneMesh> meshes;
    std::vector<SceneNode> nodes;
    std::vector<TextureImage> textures;
    SceneFacts facts;
};
