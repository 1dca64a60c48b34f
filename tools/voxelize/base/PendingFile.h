// One output made in memory, waiting to be written with the run's others (all or none).
#pragma once

#include <string>
#include <vector>

struct PendingFile
{
    std::string path;
    std::vector<unsigned char> bytes;
};
