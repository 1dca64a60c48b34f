// The canonical text dump of a voxelisation (--dump): line-oriented ASCII,
// single spaces, "\n" line ends, header floats with %.9g and normals with
// %.6f. docs/voxelize.md gives the grammar; tests compare dumps as text, so
// any change here is a format change.
#pragma once

#include <string>

struct VoxelResult;

std::string FormatDump(const VoxelResult& result);
