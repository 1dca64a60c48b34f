// Exposed faces by neighbour lookup: a hash set of the cells' packed grid
// positions, six probes per cell. Each face gets four vertices of its own
// (flat normal, the cell's colour), counter-clockwise seen from outside, as
// glTF's front faces are. Colours follow the picture's mapping, 0.25 + 0.375
// (n + 1) per channel, so the exports look alike. A run with attributes gives each face
// its cell's colour instead (kUncolouredRgba where it has none), sRGB decoded to the
// linear values COLOR_0 holds; alpha is left out, the mesh being opaque.
#include "export/GlbWriter.h"
#include "export/volume/StreamBytes.h"

#include "result/SolidCells.h"
#include "result/VoxelCells.h"

#include <tiny_gltf.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <unordered_set>

namespace
{

constexpr unsigned int kCoordinateBits = 21; // three fit in a 64-bit key
constexpr float kMetresPerMillimetre = 0.001f;
// Position, normal and colour (3 floats each) plus 1.5 indices of 4 bytes.
constexpr std::size_t kBytesPerVertex = 42;

std::uint64_t Key(std::uint64_t ix, std::uint64_t iy, std::uint64_t iz)
{
    return ix | (iy << kCoordinateBits) | (iz << (2 * kCoordinateBits));
}

struct Mesh
{
    std::vector<float> positions, normals, colours; // 3 floats per vertex
    std::vector<std::uint32_t> indices;
    float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                   std::numeric_limits<float>::max()};
    float hi[3] = {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
                   std::numeric_limits<float>::lowest()};

    bool zUp = true;

    // Model millimetres to glTF metres, y up.
    void Vertex(const double p[3], const float n[3], const float colour[3])
    {
        const float mm[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]),
                             static_cast<float>(p[2])};
        const float out[3] = {mm[0] * kMetresPerMillimetre,
                              (zUp ? mm[2] : mm[1]) * kMetresPerMillimetre,
                              (zUp ? -mm[1] : mm[2]) * kMetresPerMillimetre};
        const float turned[3] = {n[0], zUp ? n[2] : n[1], zUp ? -n[1] : n[2]};
        for (int a = 0; a < 3; ++a)
        {
            positions.push_back(out[a]);
            normals.push_back(turned[a] + 0.0f); // no negative zero in the file
            colours.push_back(colour[a]);
            lo[a] = std::min(lo[a], out[a]);
            hi[a] = std::max(hi[a], out[a]);
        }
    }
};

// The face of `cell` towards `sign` along `axis`.
void AddFace(const VoxelCell& cell, double half, int axis, int sign, const float colour[3],
             Mesh& mesh)
{
    const int u = (axis + 1) % 3, w = (axis + 2) % 3;
    const double centre[3] = {static_cast<double>(cell.center.x),
                              static_cast<double>(cell.center.y),
                              static_cast<double>(cell.center.z)};
    float n[3] = {0.0f, 0.0f, 0.0f};
    n[axis] = static_cast<float>(sign);
    // (u, w) is right-handed about +axis; flipping u for the -axis face keeps
    // the corners counter-clockwise seen from outside.
    const int corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const auto first = static_cast<std::uint32_t>(mesh.positions.size() / 3);
    for (const auto& c : corners)
    {
        double p[3];
        p[axis] = centre[axis] + sign * half;
        p[u] = centre[u] + c[0] * sign * half;
        p[w] = centre[w] + c[1] * half;
        mesh.Vertex(p, n, colour);
    }
    for (const std::uint32_t corner : {0u, 1u, 2u, 0u, 2u, 3u})
    {
        mesh.indices.push_back(first + corner);
    }
}

template <typename T> int AddView(tinygltf::Model& model, const std::vector<T>& values, int target)
{
    tinygltf::Buffer& buffer = model.buffers[0];
    const std::size_t offset = buffer.data.size();
    const std::size_t bytes = values.size() * sizeof(T);
    buffer.data.resize(offset + bytes);
    std::memcpy(buffer.data.data() + offset, values.data(), bytes);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = offset;
    view.byteLength = bytes;
    view.target = target;
    model.bufferViews.push_back(view);
    return static_cast<int>(model.bufferViews.size() - 1);
}

int AddAccessor(tinygltf::Model& model, int view, int componentType, int type, std::size_t count)
{
    tinygltf::Accessor accessor;
    accessor.bufferView = view;
    accessor.componentType = componentType;
    accessor.type = type;
    accessor.count = count;
    model.accessors.push_back(accessor);
    return static_cast<int>(model.accessors.size() - 1);
}

std::unordered_set<std::uint64_t> OccupiedKeys(const CellSet& cells)
{
    std::unordered_set<std::uint64_t> occupied;
    occupied.reserve(cells.cells.size());
    for (const VoxelCell& cell : cells.cells)
    {
        occupied.insert(Key(cell.ix, cell.iy, cell.iz));
    }
    return occupied;
}

// An 8-bit sRGB channel as the linear value glTF's vertex colours hold.
float LinearChannel(std::uint32_t channel)
{
    static const std::array<float, 256> kLinear = []
    {
        std::array<float, 256> table{};
        for (std::size_t c = 0; c < table.size(); ++c)
        {
            const double v = static_cast<double>(c) / 255.0;
            table[c] =
                static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return table;
    }();
    return kLinear[channel & 0xFF];
}

void FaceColour(const VoxelCell& cell, const CellPaint& paint, std::size_t i, float colour[3])
{
    if (paint.Present())
    {
        const std::uint32_t rgba = paint.RgbaOrDefault(i);
        colour[0] = LinearChannel(rgba >> 24);
        colour[1] = LinearChannel(rgba >> 16);
        colour[2] = LinearChannel(rgba >> 8);
        return;
    }
    colour[0] = 0.25f + 0.375f * (cell.normal.x + 1.0f);
    colour[1] = 0.25f + 0.375f * (cell.normal.y + 1.0f);
    colour[2] = 0.25f + 0.375f * (cell.normal.z + 1.0f);
}

// A face is exposed where the neighbour across it is outside the grid, or neither a cell
// nor interior. Interior cells need no faces of their own: every neighbour of one is a
// cell or interior too, or the outside would reach it.
void AddExposedFaces(const VoxelCell& cell, const float colour[3],
                     const std::unordered_set<std::uint64_t>& occupied,
                     const InteriorLookup& interior, std::uint64_t last, double half, Mesh& mesh)
{
    const std::uint64_t at[3] = {cell.ix, cell.iy, cell.iz};
    for (int axis = 0; axis < 3; ++axis)
    {
        for (const int sign : {-1, 1})
        {
            std::uint64_t next[3] = {at[0], at[1], at[2]};
            const bool onBorder = sign < 0 ? at[axis] == 0 : at[axis] == last;
            next[axis] = sign < 0 ? next[axis] - 1 : next[axis] + 1;
            if (onBorder || (occupied.count(Key(next[0], next[1], next[2])) == 0 &&
                             !interior.Contains(next[0], next[1], next[2])))
            {
                AddFace(cell, half, axis, sign, colour, mesh);
            }
        }
    }
}

bool BuildMesh(const CellSet& cells, const InteriorLookup& interior, UpAxis up,
               const CellPaint& paint, Mesh& mesh, std::string& error)
{
    if (cells.nbLevels > kCoordinateBits)
    {
        error = "the glTF export takes at most " + std::to_string(kCoordinateBits) + " levels";
        return false;
    }
    const std::unordered_set<std::uint64_t> occupied = OccupiedKeys(cells);
    const std::uint64_t last = (std::uint64_t{1} << cells.nbLevels) - 1;
    const double half = static_cast<double>(cells.halfSize);
    mesh.zUp = up == UpAxis::kZ;
    for (std::size_t i = 0; i < cells.cells.size(); ++i)
    {
        float colour[3];
        FaceColour(cells.cells[i], paint, i, colour);
        AddExposedFaces(cells.cells[i], colour, occupied, interior, last, half, mesh);
        if (mesh.positions.size() / 3 * kBytesPerVertex > std::numeric_limits<std::uint32_t>::max())
        {
            error = "the cells have too many exposed faces for one glTF buffer";
            return false;
        }
    }
    return true;
}

// One buffer holding positions, normals, colours and indices, one view and accessor each.
void AddMeshData(tinygltf::Model& model, const Mesh& mesh, tinygltf::Primitive& primitive)
{
    const std::size_t vertices = mesh.positions.size() / 3;
    model.buffers.resize(1);
    const int position =
        AddAccessor(model, AddView(model, mesh.positions, TINYGLTF_TARGET_ARRAY_BUFFER),
                    TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, vertices);
    model.accessors[static_cast<std::size_t>(position)].minValues = {mesh.lo[0], mesh.lo[1],
                                                                     mesh.lo[2]};
    model.accessors[static_cast<std::size_t>(position)].maxValues = {mesh.hi[0], mesh.hi[1],
                                                                     mesh.hi[2]};
    primitive.attributes["POSITION"] = position;
    primitive.attributes["NORMAL"] =
        AddAccessor(model, AddView(model, mesh.normals, TINYGLTF_TARGET_ARRAY_BUFFER),
                    TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, vertices);
    primitive.attributes["COLOR_0"] =
        AddAccessor(model, AddView(model, mesh.colours, TINYGLTF_TARGET_ARRAY_BUFFER),
                    TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, vertices);
    primitive.indices = AddAccessor(
        model, AddView(model, mesh.indices, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER),
        TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, mesh.indices.size());
}

void AddMeshNode(tinygltf::Model& model, tinygltf::Primitive& primitive)
{
    // Plain white, rough and not metallic, so the vertex colours show as they are.
    tinygltf::Material material;
    material.name = "cells";
    material.pbrMetallicRoughness.metallicFactor = 0.0;
    material.pbrMetallicRoughness.roughnessFactor = 1.0;
    model.materials.push_back(material);
    primitive.material = 0;
    tinygltf::Mesh gltfMesh;
    gltfMesh.name = "finest cells";
    gltfMesh.primitives.push_back(primitive);
    model.meshes.push_back(gltfMesh);
    tinygltf::Node node;
    node.name = "finest cells";
    node.mesh = 0;
    model.nodes.push_back(node);
}

// An empty mesh still makes a valid file: one scene with no nodes.
tinygltf::Model BuildModel(const Mesh& mesh)
{
    tinygltf::Model model;
    model.asset.version = "2.0";
    model.asset.generator = "voxelize";
    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    const bool any = !mesh.positions.empty();
    if (any)
    {
        AddMeshData(model, mesh, primitive);
        AddMeshNode(model, primitive);
    }
    tinygltf::Scene scene;
    if (any)
    {
        scene.nodes.push_back(0);
    }
    model.scenes.push_back(scene);
    model.defaultScene = 0;
    return model;
}

bool WriteGlb(tinygltf::Model& model, std::vector<unsigned char>& glb, std::string& error)
{
    std::ostringstream out;
    tinygltf::TinyGLTF writer;
    if (!writer.WriteGltfSceneToStream(&model, out, false, true))
    {
        error = "tinygltf cannot write the glTF binary";
        return false;
    }
    TakeStreamBytes(out, glb);
    return true;
}

} // namespace

bool FormatGlb(const CellSet& cells, const InteriorLookup& interior, UpAxis up,
               std::vector<unsigned char>& glb, std::string& error, const CellPaint& paint)
{
    Mesh mesh;
    if (!BuildMesh(cells, interior, up, paint, mesh, error))
    {
        return false;
    }
    tinygltf::Model model = BuildModel(mesh);
    return WriteGlb(model, glb, error);
}
