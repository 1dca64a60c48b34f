// The checks that need no parser run before the child starts, so a missing
// file or a folder gets the system's own reason.
#include "read/ModelFile.h"

#include "base/MemorySize.h"
#include "host/ToolModules.h"
#include "read/BinaryMeshReader.h"
#include "read/CadFiles.h"
#include "read/ModelLoader.h"
#include "scene/SceneBuild.h"
#include "scene/SceneData.h"
#include "scene/SceneRep.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{

bool CheckReadable(const std::string& path, std::uint64_t& bytes, std::string& error)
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
    bytes = static_cast<std::uint64_t>(info.st_size);
    return true;
}

// The in-process read under the child's memory limit, as a data-segment limit (the
// address space holds the whole tool): past it, allocation fails instead of the machine
// taking the pages back, and the read ends with the child's line.
bool ReadInProcess(const std::string& path, const ModelReadFunction& reader,
                   const ReaderLimits& limits, SceneData& data, Progress& progress,
                   std::string& error)
{
    const std::uint64_t memory =
        limits.memoryBytes != 0 ? limits.memoryBytes : DefaultMemoryLimit();
    struct rlimit before = {};
    const bool limited = memory != 0 && ::getrlimit(RLIMIT_DATA, &before) == 0;
    if (limited)
    {
        struct rlimit during = before;
        const rlim_t wanted = ProcessStatusBytes("VmData") + memory;
        during.rlim_cur =
            before.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, before.rlim_max);
        static_cast<void>(::setrlimit(RLIMIT_DATA, &during));
    }
    bool read = false;
    try
    {
        read = reader(data, progress, error);
    }
    catch (const std::bad_alloc&)
    {
        data = SceneData();
        error = "cannot read " + path + ": the model reader ran out of memory (limit " +
                FormatMemorySize(memory) + ")";
    }
    if (limited)
    {
        static_cast<void>(::setrlimit(RLIMIT_DATA, &before));
    }
    return read;
}

} // namespace

double DefaultReadSeconds(std::uint64_t fileBytes)
{
    constexpr double kSeconds = 10.0, kSecondsPerMiB = 30.0, kMost = 86400.0;
    return std::min(
        kMost, std::ceil(kSeconds + kSecondsPerMiB * static_cast<double>(fileBytes) / 1048576.0));
}

bool ReadModel(const ModelRequest& request, SceneData& data, Progress& progress, std::string& error)
{
    const std::string& path = request.path;
    std::uint64_t fileBytes = 0;
    if (!CheckReadable(path, fileBytes, error))
    {
        return false;
    }
    ReaderLimits limits = request.limits;
    limits.seconds = limits.seconds > 0.0 ? limits.seconds : DefaultReadSeconds(fileBytes);
    if (request.isolate)
    {
        std::string program;
        return ReaderProgramPath(program, error) &&
               ReadModelIsolated(program, path, ReaderArguments(request), limits, progress, data,
                                 error);
    }
    // The isolated reader loads the CAD module itself: the static constructors of its
    // libraries end the process when an allocation fails in them, which only the reader
    // may suffer (the cost: each file of a batch loads it again, some 0.1 s).
    if (IsCadFile(path) && !LoadCadModule(error))
    {
        return false;
    }
    // In the tool's own process on request: a trusted file then skips the
    // hand-over's copies (about half of a large mesh's load).
    const ModelReadFunction reader = [&](SceneData& into, Progress& bar, std::string& message)
    { return ReadModelFile(request, ParserMemory::kFreed, into, bar, message); };
    return ReadInProcess(path, reader, limits, data, progress, error);
}

bool ReadModelFile(const ModelRequest& request, ParserMemory parserMemory, SceneData& data,
                   Progress& progress, std::string& error)
{
    const std::string& path = request.path;
    if (IsCadFile(path))
    {
        return ReadCadModelInModule(path, request.meshing, data, progress, error);
    }
    const MeshTextureUse textures =
        request.textures ? MeshTextureUse::kRead : MeshTextureUse::kSkipped;
    return ReadBinaryMeshFile(path, data, request.limits.workers) ||
           ReadMeshModel(path, data, progress, error, parserMemory, textures);
}

std::vector<std::string> ReaderArguments(const ModelRequest& request)
{
    const auto exact = [](double value)
    {
        char text[40];
        std::snprintf(text, sizeof text, "%a", value);
        return std::string(text);
    };
    const CadMeshing& meshing = request.meshing;
    return {exact(meshing.deflectionInMM),  exact(meshing.angleInDegrees),
            exact(meshing.sizeInMM),        std::to_string(meshing.levels),
            exact(meshing.defaultSizeInMM), exact(meshing.scale),
            meshing.volume ? "1" : "0",     meshing.parallel ? "1" : "0",
            request.textures ? "1" : "0",   std::to_string(request.limits.workers)};
}

bool RequestFromReaderArguments(const std::vector<std::string>& arguments, ModelRequest& request)
{
    if (arguments.size() != 10)
    {
        return false;
    }
    const auto real = [&](std::size_t i) { return std::strtod(arguments[i].c_str(), nullptr); };
    CadMeshing& meshing = request.meshing;
    meshing.deflectionInMM = real(0);
    meshing.angleInDegrees = real(1);
    meshing.sizeInMM = real(2);
    meshing.levels = std::atoi(arguments[3].c_str());
    meshing.defaultSizeInMM = real(4);
    meshing.scale = real(5);
    meshing.volume = arguments[6] == "1";
    meshing.parallel = arguments[7] == "1";
    request.textures = arguments[8] == "1";
    const unsigned long workers = std::strtoul(arguments[9].c_str(), nullptr, 10);
    request.limits.workers =
        workers == 0 ? 1U : static_cast<unsigned int>(std::min(workers, 4096UL));
    return true;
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
    if (!BuildScene(data, scene, error, request.limits.workers))
    {
        error = error == "out of memory" ? error : path + " holds no triangles";
        return false;
    }
    return true;
}
