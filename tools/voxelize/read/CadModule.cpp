// The STEP and IGES reader as a module of its own, loaded by ToolModules.cpp.
#include "host/ToolModules.h"
#include "read/CadLoader.h"

extern "C" bool QELVizVoxelizeReadCadModel(const std::string& path, const CadMeshing& meshing,
                                           SceneData& scene, Progress& progress, std::string& error)
{
    return ReadCadModel(path, meshing, scene, progress, error);
}
