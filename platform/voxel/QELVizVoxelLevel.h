// One encoded octree level as the voxel representation takes it.
//
// Ownership convention: the record comes from `new _QELVizVoxelLevel()` (zero
// filled), its arrays from `new unsigned char[m]` and `new unsigned short[m]`
// (nothrow forms in the library, through QELVizVoxelLevelNew); whoever owns the
// record releases all three with QELVizVoxelLevelFree.
#pragma once

#include "QELVizPtrList.h"

#include <cstdint>
#include <new>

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

// A record for m parents with both arrays allocated (their contents left for the
// caller to write), or null, holding nothing, when memory runs out.
inline _QELVizVoxelLevel* QELVizVoxelLevelNew(std::uint32_t m)
{
    auto* level = new (std::nothrow) _QELVizVoxelLevel();
    if (level == nullptr)
    {
        return nullptr;
    }
    level->_nbBytes = m;
    level->_reserved = 0;
    level->_bytes = new (std::nothrow) unsigned char[m];
    level->_normals = new (std::nothrow) unsigned short[m];
    if (level->_bytes == nullptr || level->_normals == nullptr)
    {
        QELVizVoxelLevelFree(level);
        return nullptr;
    }
    return level;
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
