// Modules are opened with RTLD_LOCAL, so their libraries' symbols stay out of the tool's
// scope, and never closed: OpenVDB, OpenCASCADE and OctoMap keep registries alive until exit.
#include "host/ToolModules.h"

#include "host/HostPath.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace
{

// The folder of the plug-in the tool is linked with, ending in '/'.
bool PluginFolder(std::string& folder, std::string& error)
{
    std::string plugin;
    if (!LinkedPluginPath(plugin, error))
    {
        return false;
    }
    const std::size_t slash = plugin.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : plugin.substr(0, slash + 1);
    return true;
}

// Keeps in `function` the entry point `entry` of module `file`, found beside the plug-in;
// false with `error` when it cannot be had. Once found it is kept; a module that failed to
// load is tried again, so that every file of a batch gets its own error line.
template <class Function>
bool Load(Function*& function, const char* file, const char* entry, const char* purpose,
          std::string& error)
{
    if (function != nullptr)
    {
        return true;
    }
    std::string folder;
    if (!PluginFolder(folder, error))
    {
        return false;
    }
    const std::string path = folder + file;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* symbol = module != nullptr ? ::dlsym(module, entry) : nullptr;
    if (symbol == nullptr)
    {
        // The loader's reason starts with the path, which the line gives once already.
        const char* said = ::dlerror();
        std::string reason = said != nullptr ? said : "";
        if (reason.rfind(path + ": ", 0) == 0)
        {
            reason.erase(0, path.size() + 2);
        }
        error = std::string("cannot load the ") + purpose + " (module " + path +
                "): " + (reason.empty() ? "unknown" : reason);
        return false;
    }
    static_assert(sizeof function == sizeof symbol, "a function pointer fits an object pointer");
    std::memcpy(&function, &symbol, sizeof function);
    return true;
}

decltype(QELVizVoxelizeReadCadModel)* gReadCad = nullptr;
decltype(QELVizVoxelizeFormatVdb)* gFormatVdb = nullptr;
decltype(QELVizVoxelizeFormatOctomap)* gFormatOctomap = nullptr;

} // namespace

bool ReaderProgramPath(std::string& path, std::string& error)
{
    // Not taken from the environment of a set-user-ID program.
    const char* chosen = ::secure_getenv("QELVIZ_VOXELIZE_READER");
    if (chosen != nullptr && *chosen != '\0')
    {
        path = chosen;
        if (path[0] != '/')
        {
            error = "cannot start the model reader: QELVIZ_VOXELIZE_READER is not an absolute "
                    "path: " +
                    path;
            return false;
        }
        return true;
    }
    if (!PluginFolder(path, error))
    {
        return false;
    }
    path += "voxelize-reader";
    return true;
}

bool LoadCadModule(std::string& error)
{
    return Load(gReadCad, "libqelviz-voxelize-cad.so", "QELVizVoxelizeReadCadModel",
                "STEP and IGES reader", error);
}

bool ReadCadModelInModule(const std::string& path, const CadMeshing& meshing, SceneData& scene,
                          Progress& progress, std::string& error)
{
    return LoadCadModule(error) && gReadCad(path, meshing, scene, progress, error);
}

bool FormatVdbInModule(const CellSet& cells, const TreeSection& tree,
                       const std::vector<InteriorCube>& interior, const std::string& modelName,
                       const CellPaint& paint, std::vector<unsigned char>& vdb, std::string& error)
{
    return Load(gFormatVdb, "libqelviz-voxelize-vdb.so", "QELVizVoxelizeFormatVdb",
                "OpenVDB writer", error) &&
           gFormatVdb(cells, tree, interior, modelName, paint, vdb, error);
}

bool FormatOctomapInModule(const CellSet& cells, std::vector<unsigned char>& bt, std::string& error)
{
    return Load(gFormatOctomap, "libqelviz-voxelize-octomap.so", "QELVizVoxelizeFormatOctomap",
                "OctoMap writer", error) &&
           gFormatOctomap(cells, bt, error);
}
