// QELVizVoxelTree encoding: per level, one occupancy byte (bit k = child in octant k)
// and one packed normal per parent cube, parents in depth-first order from the root
// with octants ascending, which is also the lexicographic order of their octant
// paths. The creation numbering of the insertion never shows in the bytes.
// Normals are stored raw and only here normalised and packed (QELVizCompressNormal);
// a zero normal gives a NaN quotient, which packs as (0, 0, 1).
#include "QELVizVoxelTree.h"

#include "QELStreamer.h"
#include "QELVizPtrList.h"
#include "QELVizVoxelGeometry.h"
#include "QELVizVoxelLevel.h"
#include "QELVizVoxelRep.h"
#include "QELVizVoxelTreeLevel.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
// Module-wide, never reset: every GetDominantAttribute call takes the next colour down.
int _colorCounter = 0;

unsigned char OccupancyByte(const int* children)
{
    unsigned int byte = 0;
    for (int k = 0; k < 8; ++k)
    {
        if (children[k] != kQELVizNoChild)
        {
            byte |= 1u << k;
        }
    }
    return static_cast<unsigned char>(byte);
}

// The walks below only read the tables: every node of a depth below the last was given
// its slot when a triangle reached it, and a slot missing all the same (a tree that ran
// out of memory is refused before this) makes the walk fail rather than grow a table.

// Appends the occupancy byte of every node of depth `level` under node p of `depth`;
// false when a slot is missing.
bool StreamLevel(const QELVizVoxelTreeLevel* levels, QELStreamer& streamer, int level, int depth,
                 std::size_t p, int& count)
{
    const QELVizVoxelTreeLevel& record = levels[depth];
    if (p >= record._capacity)
    {
        return false;
    }
    const int* children = record._children + 8 * p;
    if (depth == level)
    {
        streamer.WriteUChar(OccupancyByte(children));
        ++count;
        return true;
    }
    for (int k = 0; k < 8; ++k)
    {
        if (children[k] != kQELVizNoChild &&
            !StreamLevel(levels, streamer, level, depth + 1, static_cast<std::size_t>(children[k]),
                         count))
        {
            return false;
        }
    }
    return true;
}

// Packs the normal of every node of depth `level` under node p of `depth`, in the same
// order; false when a slot is missing.
bool NormalLevel(const QELVizVoxelTreeLevel* levels, int level, int depth, std::size_t p,
                 unsigned short* normals, int& count)
{
    const QELVizVoxelTreeLevel& record = levels[depth];
    if (p >= record._capacity)
    {
        return false;
    }
    if (depth == level)
    {
        const float* n = record._normals + 3 * p;
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        normals[count] = QELVizCompressNormal(n[0] / length, n[1] / length, n[2] / length);
        ++count;
        return true;
    }
    const int* children = record._children + 8 * p;
    for (int k = 0; k < 8; ++k)
    {
        if (children[k] != kQELVizNoChild &&
            !NormalLevel(levels, level, depth + 1, static_cast<std::size_t>(children[k]), normals,
                         count))
        {
            return false;
        }
    }
    return true;
}
} // namespace

QELVizVoxelRep* QELVizVoxelTree::BuildRep()
{
    // A tree that lost nodes to a failed allocation would encode a silently partial shape.
    if (_outOfMemory)
    {
        return nullptr;
    }
    QELVizPtrList<_QELVizVoxelLevel> list;
    for (int level = 0; level < _nbLevels; ++level)
    {
        QELStreamer streamer;
        int m = 0;
        const bool streamed = StreamLevel(_levels, streamer, level, 0, 0, m);
        if (streamed && m == 0)
        {
            break;
        }
        if (!streamed || streamer.IsFailed() ||
            streamer.GetLength() != static_cast<unsigned int>(m))
        {
            QELVizVoxelLevelListFree(list);
            return nullptr;
        }
        const std::size_t count = static_cast<std::size_t>(m);
        _QELVizVoxelLevel* entry = new (std::nothrow) _QELVizVoxelLevel();
        if (entry != nullptr)
        {
            entry->_bytes = new (std::nothrow) unsigned char[count];
            entry->_normals = new (std::nothrow) unsigned short[count];
        }
        if (entry == nullptr || entry->_bytes == nullptr || entry->_normals == nullptr ||
            list.Append(entry) == 0)
        {
            QELVizVoxelLevelFree(entry);
            QELVizVoxelLevelListFree(list);
            return nullptr;
        }
        entry->_nbBytes = static_cast<unsigned int>(m);
        entry->_reserved = 0;
        std::memcpy(entry->_bytes, streamer.GetBuffer(), count);
        int filled = 0;
        if (!NormalLevel(_levels, level, 0, 0, entry->_normals, filled) || filled != m)
        {
            QELVizVoxelLevelListFree(list);
            return nullptr;
        }
    }

    QELVizVoxelRep* rep = new (nullptr, nullptr, 0)
        QELVizVoxelRep(_center, QELVizVoxelRep::TruncateHalfSize(_halfSize), list);
    if (rep == nullptr)
    {
        QELVizVoxelLevelListFree(list);
        return nullptr;
    }
    // Once constructed the representation owns the entries, even when it could not
    // copy the list (it frees them then); such a representation is no result.
    if (rep->IsFailed())
    {
        list.Release();
        rep->Destroy();
        return nullptr;
    }
    list.Release();
    return rep;
}

QELGraphicAttributeSet QELVizVoxelTree::GetDominantAttribute()
{
    QELGraphicAttributeSet attributes;
    attributes.SetColor(249u - static_cast<unsigned int>(_colorCounter));
    // Wraps modulo 2^32 instead of overflowing a signed int.
    _colorCounter = static_cast<int>(static_cast<unsigned int>(_colorCounter) + 1u);
    return attributes;
}
