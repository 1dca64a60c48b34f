// Modules are opened with RTLD_LOCAL, so their libraries' symbols stay out of the tool's
// scope, and never closed: OpenVDB and OpenCASCADE keep registries alive until exit.
#include "ToolModules.h"

#include "HostPath.h"

#include <cstring>
#include <dlfcn.h>

namespace
{

// The entry point `entry` of module `file`, found beside the plug-in; null with `error`.
void* LoadEntry(const char* file, const char* entry, std::string& error)
{
    std::string plugin;
    if (!LinkedPluginPath(plugin, error))
    {
        return nullptr;
    }
    const std::size_t slash = plugin.find_last_of('/');
    const std::string path =
        (slash == std::string::npos ? std::string() : plugin.substr(0, slash + 1)) + file;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* symbol = module != nullptr ? ::dlsym(module, entry) : nullptr;
    if (symbol == nullptr)
    {
        const char* reason = ::dlerror();
        error = "cannot load the module " + path + ": " + (reason != nullptr ? reason : "unknown");
    }
    return symbol;
}

template <class Function> Function* Resolve(const char* file, const char* entry, std::string& error)
{
    void* symbol = LoadEntry(file, entry, error);
    Function* function = nullptr;
    static_assert(sizeof function == sizeof symbol, "a function pointer fits an object pointer");
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

// Kept once found; a module that failed to load is tried again, so that every file of a
// batch gets its own error line.
decltype(QELVizVoxelizeReadCadModel)* gReadCad = nullptr;

} // namespace

bool LoadCadModule(std::string& error)
{
    if (gReadCad == nullptr)
    {
        gReadCad = Resolve<decltype(QELVizVoxelizeReadCadModel)>(
            "libqelviz-voxelize-cad.so", "QELVizVoxelizeReadCadModel", error);
    }
    return gReadCad != nullptr;
}

bool ReadCadModelInModule(const std::string& path, const CadMeshing& meshing, SceneData& scene,
                          Progress& progress, std::string& error)
{
    return LoadCadModule(error) && gReadCad(path, meshing, scene, progress, error);
}

bool FormatVdbInModule(const CellSet& cells, const TreeSection& tree, const std::string& modelName,
                       std::vector<unsigned char>& vdb, std::string& error)
{
    static decltype(QELVizVoxelizeFormatVdb)* format = nullptr;
    if (format == nullptr)
    {
        format = Resolve<decltype(QELVizVoxelizeFormatVdb)>("libqelviz-voxelize-vdb.so",
                                                            "QELVizVoxelizeFormatVdb", error);
    }
    return format != nullptr && format(cells, tree, modelName, vdb, error);
}
