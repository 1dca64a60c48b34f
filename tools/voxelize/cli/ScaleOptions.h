// The option rows' value readers for the parallel and distributed runs: --root
// (the root cube's minimum corner and side) and --partition (depth and number).
#pragma once

#include <string>

struct ToolOptions;

// "X,Y,Z,SIDE": four finite numbers in millimetres, SIDE positive.
bool StoreRoot(const std::string& name, const std::string& value, ToolOptions& o,
               std::string& error);

// "K/P": depth K from 0 to kMaxPartitionDepth, P from 0 to 8^K - 1.
bool StorePartition(const std::string& name, const std::string& value, ToolOptions& o,
                    std::string& error);
