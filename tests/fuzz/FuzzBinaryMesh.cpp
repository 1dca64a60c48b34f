// Fuzz target: the packed binary STL and PLY reader on any bytes, taken as
// either kind. What it reads must be a scene the hand-over accepts (every
// index inside its mesh, the arrays in step), and the scene assimp reads from
// the same bytes, bit for bit: anything it is unsure of is assimp's to read.
#include "FuzzSupport.h"
#include "base/Progress.h"
#include "read/BinaryMeshReader.h"
#include "read/ModelLoader.h"
#include "read/SceneWire.h"
#include "scene/SceneData.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

void CompareWithAssimp(const std::uint8_t* data, std::size_t size, const char* ending,
                       const std::vector<std::uint8_t>& ours)
{
    const std::string path = "/tmp/fuzz-binary-mesh-" + std::to_string(::getpid()) + ending;
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    SceneData theirs;
    Progress progress(false);
    std::string error;
    const bool read = ReadMeshModel(path, theirs, progress, error);
    std::remove(path.c_str());
    if (!read || EncodeSceneWire(theirs) != ours)
    {
        FuzzFault("the binary reader's scene is not assimp's");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (const BinaryMeshKind kind : {BinaryMeshKind::kStl, BinaryMeshKind::kPly})
    {
        SceneData scene;
        if (!ReadBinaryMesh(data, size, kind, scene))
        {
            if (!scene.meshes.empty() || !scene.nodes.empty())
            {
                FuzzFault("a file left to assimp leaves a partial scene");
            }
            continue;
        }
        const std::vector<std::uint8_t> wire = EncodeSceneWire(scene);
        SceneData decoded;
        std::string error;
        bool readerFailed = false;
        if (!DecodeSceneWire(wire.data(), wire.size(), decoded, error, readerFailed))
        {
            FuzzFault("the binary reader's scene fails the hand-over's checks");
        }
        CompareWithAssimp(data, size, kind == BinaryMeshKind::kStl ? ".stl" : ".ply", wire);
    }
    return 0;
}
