// The checks that need no parser run before the child starts, so a missing
// file or a folder gets the system's own reason.
#include "read/ModelFile.h"

#include "host/ToolModules.h"
#include "read/BinaryMeshReader.h"
#include "read/CadFiles.h"
#include "read/ModelLoader.h"
#include "scene/SceneBuild.h"
#include "scene/SceneData.h"
#include "scene/SceneRep.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace
{

bool CheckReadable(const std::string& path, std::string& error)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
    {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode))
    {
        error = "cannot read " + path + ": not a regular file";
        return false;
    }
    return true;
}

} // namespace

bool ReadModel(const ModelRequest& request, SceneData& data, Progress& progress, std::string& error)
{
    const std::string& path = request.path;
    if (!CheckReadable(path, error))
    {
        return false;
    }
    const ParserMemory parserMemory =
        request.isolate ? ParserMemory::kLeftToExit : ParserMemory::kFreed;
    const ModelReadFunction readMesh = [&path, parserMemory](SceneData& into, Progress& bar,
                                                             std::string& message) {
        return ReadBinaryMeshFile(path, into) ||
               ReadMeshModel(path, into, bar, message, parserMemory);
    };
    const ModelReadFunction readCad =
        [&path, &request](SceneData& into, Progress& bar, std::string& message)
    { return ReadCadModelInModule(path, request.meshing, into, bar, message); };
    const bool cad = IsCadFile(path);
    const ModelReadFunction& reader = cad ? readCad : readMesh;
    // The CAD module starts no thread, so it is loaded here, before the fork: each reader
    // child of a batch then inherits it instead of loading it again.
    if (cad && !LoadCadModule(error))
    {
        return false;
    }
    // In the tool's own process on request: a trusted file then skips the
    // hand-over's copies (about half of a large mesh's load).
    return request.isolate ? ReadModelIsolated(path, reader, request.limits, progress, data, error)
                           : reader(data, progress, error);
}

bool LoadModel(const ModelRequest& request, Scene& scene, SceneFacts& facts, Progress& progress,
               std::string& error)
{
    SceneData data;
    if (!ReadModel(request, data, progress, error))
    {
        return false;
    }
    const std::string& path = request.path;
    facts = data.facts;
    facts.meshCount = static_cast<std::uint32_t>(data.meshes.size());
    for (const SceneMesh& mesh : data.meshes)
    {
        facts.meshesWithFaceNormals += !mesh.triangles.empty() && mesh.normals.empty() ? 1 : 0;
    }
    if (!BuildScene(data, scene, error))
    {
        error = error == "out of memory" ? error : path + " holds no triangles";
        return false;
    }
    return true;
}
