// One encoded octree level as the voxel representation takes it.
//
// Ownership convention: the record comes from `new _QELVizVoxelLevel()` (zero
// filled), its arrays from `new unsigned char[m]` and `new unsigned short[m]`
// (nothrow forms in the library); whoever owns the record releases all three
// with QELVizVoxelLevelFree.
#pragma once

#include "QELVizPtrList.h"

#include <cstdint>

struct _QELVizVoxelLevel
{
    std::uint32_t _nbBytes;   // m: parents of this level, one byte and one normal each
    std::int32_t _reserved;   // always 0
    unsigned char* _bytes;    // m occupancy bytes, bit k = child in octant k
    unsigned short* _normals; // m packed normals (QELVizCompressNormal)
};

inline void QELVizVoxelLevelFree(_QELVizVoxelLevel* level)
{
    if (level == nullptr)
    {
        return;
    }
    delete[] level->_bytes;
    delete[] level->_normals;
    delete level;
}

// Frees every record of a level list that still owns them, and the list's array.
inline void QELVizVoxelLevelListFree(QELVizPtrList<_QELVizVoxelLevel>& levels)
{
    for (int i = 0; i < levels.Size(); ++i)
    {
        QELVizVoxelLevelFree(levels[i]);
    }
    levels.Release();
}
