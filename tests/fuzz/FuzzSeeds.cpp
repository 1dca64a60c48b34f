// Makes the fuzz targets' seed corpora from what the tool writes: each
// container named on the command line (saved by voxelize) seeds the container
// and info targets whole, and the representation and the run record it holds
// seed theirs; a small model read by the tool's own model reader, and a
// reader's error message, seed the model reader hand-over; a few model paths
// (a name choice, then paths apart by NUL) seed the output names; a small
// binary STL and PLY seed the binary mesh reader.
//
// Usage: fuzz_seeds OUTDIR CONTAINER...
#include "QELHXBContainer.h"
#include "base/Progress.h"
#include "read/ModelLoader.h"
#include "read/SceneWire.h"
#include "result/RunRecord.h"
#include "scene/SceneData.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Two objects, so the hand-over carries more than one node and mesh.
const char* const kModel = "o first\n"
                           "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\n"
                           "vn 0 0 1\n"
                           "f 1//1 2//1 3//1\nf 1//1 3//1 4//1\n"
                           "o second\n"
                           "v 20 20 20\nv 25 20 20\nv 20 25 20\n"
                           "f 5//1 6//1 7//1\n";

bool Write(const std::string& path, const unsigned char* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

bool Write(const std::string& path, const std::vector<unsigned char>& bytes)
{
    return Write(path, bytes.data(), bytes.size());
}

bool WriteStreamer(const std::string& path, const QELStreamer& streamer)
{
    return Write(path, streamer.GetBuffer(), streamer.GetLength());
}

void PutU32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
}

void PutF32(std::vector<unsigned char>& out, float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutU32(out, bits);
}

// A tetrahedron's four corners and faces, as the binary reader's two layouts.
const float kCorners[4][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
const std::uint32_t kFaces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};

std::vector<unsigned char> TetrahedronStl()
{
    std::vector<unsigned char> out(80, 0);
    PutU32(out, 4);
    for (const auto& face : kFaces)
    {
        for (int k = 0; k < 3; ++k)
        {
            PutF32(out, k == 2 ? 1.0f : 0.0f);
        }
        for (const std::uint32_t corner : face)
        {
            for (const float c : kCorners[corner])
            {
                PutF32(out, c);
            }
        }
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

std::vector<unsigned char> TetrahedronPly()
{
    const std::string header = "ply\nformat binary_little_endian 1.0\ncomment seed\n"
                               "element vertex 4\nproperty float x\nproperty float y\n"
                               "property float z\nelement face 4\n"
                               "property list uchar int vertex_indices\nend_header\n";
    std::vector<unsigned char> out(header.begin(), header.end());
    for (const auto& corner : kCorners)
    {
        for (const float c : corner)
        {
            PutF32(out, c);
        }
    }
    for (const auto& face : kFaces)
    {
        out.push_back(3);
        for (const std::uint32_t corner : face)
        {
            PutU32(out, corner);
        }
    }
    return out;
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "fuzz_seeds: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        return Fail("usage: fuzz_seeds OUTDIR CONTAINER...");
    }
    const std::string out = argv[1];
    for (const char* target : {"container_file", "info", "voxel_rep", "run_record", "scene_wire",
                               "output_names", "binary_mesh"})
    {
        ::mkdir((out + "/" + target).c_str(), 0755);
    }
    for (int i = 2; i < argc; ++i)
    {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                               std::istreambuf_iterator<char>());
        std::string error;
        const std::unique_ptr<QELHXBContainer> root(
            QELHXBContainer::Parse(bytes.data(), bytes.size(), &error));
        if (root == nullptr)
        {
            return Fail(std::string(argv[i]) + ": " + error);
        }
        const std::string name = "seed" + std::to_string(i - 1);
        const QELHXBContainer* record = root->FindChild(kRunContainerName);
        if (!Write(out + "/container_file/" + name, bytes) ||
            !Write(out + "/info/" + name, bytes) ||
            !WriteStreamer(out + "/voxel_rep/" + name, *root->GetStreamer()) ||
            (record != nullptr &&
             !WriteStreamer(out + "/run_record/" + name, *record->GetStreamer())))
        {
            return Fail("cannot write the seeds of " + std::string(argv[i]));
        }
    }
    const std::string model = out + "/two-objects.obj";
    if (!Write(model, reinterpret_cast<const unsigned char*>(kModel), std::string(kModel).size()))
    {
        return Fail("cannot write " + model);
    }
    SceneData scene;
    Progress progress(false);
    std::string error;
    if (!ReadMeshModel(model, scene, progress, error))
    {
        return Fail(error);
    }
    const std::vector<std::uint8_t> wire = EncodeSceneWire(scene);
    const std::vector<std::uint8_t> refusal =
        EncodeSceneWireError("cannot read model.ply: bad header");
    // The first object textured by a 2 x 2 image, the texture section after the nodes.
    SceneMesh& first = scene.meshes.front();
    first.texture = 0;
    first.uvs.assign(first.vertices.size() / 3 * 2, 0.5f);
    scene.textures.push_back(TextureImage{2, 2, {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0u}});
    if (!Write(out + "/scene_wire/textured", EncodeSceneWire(scene)) ||
        !Write(out + "/scene_wire/two-objects", wire) ||
        !Write(out + "/scene_wire/reader-error", refusal))
    {
        return Fail("cannot write the model reader seeds");
    }
    const std::string paths[] = {std::string("\x01/m/...stl\0/m/y.stl", 19),
                                 std::string("\x02a/x.stl\0b/x.stl\0/", 18),
                                 std::string("\x05..stl", 6)};
    for (std::size_t i = 0; i < sizeof paths / sizeof paths[0]; ++i)
    {
        const std::string& seed = paths[i];
        if (!Write(out + "/output_names/paths" + std::to_string(i),
                   reinterpret_cast<const unsigned char*>(seed.data()), seed.size()))
        {
            return Fail("cannot write the output name seeds");
        }
    }
    std::remove(model.c_str());
    if (!Write(out + "/binary_mesh/tetrahedron-stl", TetrahedronStl()) ||
        !Write(out + "/binary_mesh/tetrahedron-ply", TetrahedronPly()))
    {
        return Fail("cannot write the binary mesh seeds");
    }
    return 0;
}
