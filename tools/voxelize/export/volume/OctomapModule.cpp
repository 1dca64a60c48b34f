// The OctoMap writer as a module of its own, loaded by ToolModules.cpp: OctoMap's library
// builds and registers a tree when it is loaded, which only the runs that write one
// should pay for.
#include "export/volume/OctomapWriter.h"
#include "host/ToolModules.h"

extern "C" bool QELVizVoxelizeFormatOctomap(const CellSet& cells, std::vector<unsigned char>& bt,
                                            std::string& error)
{
    return FormatOctomap(cells, bt, error);
}
