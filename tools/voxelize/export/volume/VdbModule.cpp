// The OpenVDB writer as a module of its own, loaded by ToolModules.cpp.
#include "export/volume/VdbWriter.h"
#include "host/ToolModules.h"

extern "C" bool QELVizVoxelizeFormatVdb(const CellSet& cells, const TreeSection& tree,
                                        const std::vector<InteriorCube>& interior,
                                        const std::string& modelName, const CellPaint& paint,
                                        std::vector<unsigned char>& vdb, std::string& error)
{
    return FormatVdb(cells, tree, interior, modelName, paint, vdb, error);
}
