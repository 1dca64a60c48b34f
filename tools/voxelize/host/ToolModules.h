// The tool's heavy parts live in modules of their own, beside the plug-in the tool is
// linked with, and are loaded on first use: the STEP and IGES reader (OpenCASCADE), the
// OpenVDB writer and the OctoMap writer. Linked into the tool, the first two's libraries
// (some seventy) cost every run about 0.1 s of start-up, OpenVDB starts threads in the
// process that forks the model reader, and OctoMap's library allocates and registers a
// tree as it loads; loaded only by the runs that use them, they cost the other runs
// nothing. A module is loaded once and kept.
#pragma once

#include <string>
#include <vector>

class Progress;
struct CadMeshing;
struct CellPaint;
struct CellSet;
struct InteriorCube;
struct SceneData;
struct TreeSection;

// The model reader program (read/ModelReaderChild.h): QELVIZ_VOXELIZE_READER when set,
// which must be an absolute path, else voxelize-reader beside the plug-in, as the build
// and the installation place it. False with a one-line `error` when neither can be had.
[[nodiscard]] bool ReaderProgramPath(std::string& path, std::string& error);

// Loads the CAD module now, if it is not loaded yet; false with a one-line `error` when it
// cannot be. It starts no thread, unlike OpenVDB.
[[nodiscard]] bool LoadCadModule(std::string& error);

// ReadCadModel, FormatVdb and FormatOctomap (CadLoader.h, VdbWriter.h, OctomapWriter.h)
// through their modules; false with
// a one-line `error` also when the module cannot be loaded.
[[nodiscard]] bool ReadCadModelInModule(const std::string& path, const CadMeshing& meshing,
                                        SceneData& scene, Progress& progress, std::string& error);
[[nodiscard]] bool FormatVdbInModule(const CellSet& cells, const TreeSection& tree,
                                     const std::vector<InteriorCube>& interior,
                                     const std::string& modelName, const CellPaint& paint,
                                     std::vector<unsigned char>& vdb, std::string& error);
[[nodiscard]] bool FormatOctomapInModule(const CellSet& cells, std::vector<unsigned char>& bt,
                                         std::string& error);

// The modules' entry points, by these names; exported from the modules, which are built
// hidden.
extern "C"
{
    [[gnu::visibility("default")]] bool
    QELVizVoxelizeReadCadModel(const std::string& path, const CadMeshing& meshing, SceneData& scene,
                               Progress& progress, std::string& error);
    [[gnu::visibility("default")]] bool
    QELVizVoxelizeFormatVdb(const CellSet& cells, const TreeSection& tree,
                            const std::vector<InteriorCube>& interior, const std::string& modelName,
                            const CellPaint& paint, std::vector<unsigned char>& vdb,
                            std::string& error);
    [[gnu::visibility("default")]] bool QELVizVoxelizeFormatOctomap(const CellSet& cells,
                                                                    std::vector<unsigned char>& bt,
                                                                    std::string& error);
}
