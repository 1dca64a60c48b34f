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
} // namespace

int QELVizVoxelTree::StreamLevel(QELStreamer& streamer, int level, int depth)
{
    QELVizVoxelTreeLevel& record = _levels[depth];
    const std::size_t p = depth == 0 ? 0u : _levels[depth - 1]._current;
    if (!QELVizReserveLevel(record, p + 1u))
    {
        _outOfMemory = true;
        return 0;
    }
    if (depth == level)
    {
        streamer.WriteUChar(OccupancyByte(record._children + 8 * p));
        return 1;
    }
    int sum = 0;
    for (int k = 0; k < 8 && !_outOfMemory; ++k)
    {
        const int entry = record._children[8 * p + static_cast<std::size_t>(k)];
        if (entry != kQELVizNoChild)
        {
            record._current = static_cast<unsigned int>(entry);
            sum += StreamLevel(streamer, level, depth + 1);
        }
    }
    return sum;
}

void QELVizVoxelTree::GetNormalLevel(int level, int depth, unsigned short* normals, int& count)
{
    QELVizVoxelTreeLevel& record = _levels[depth];
    const std::size_t p = depth == 0 ? 0u : _levels[depth - 1]._current;
    if (!QELVizReserveLevel(record, p + 1u))
    {
        _outOfMemory = true;
        return;
    }
    if (depth == level)
    {
        const float* n = record._normals + 3 * p;
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        normals[count] = QELVizCompressNormal(n[0] / length, n[1] / length, n[2] / length);
        ++count;
        return;
    }
    for (int k = 0; k < 8 && !_outOfMemory; ++k)
    {
        const int entry = record._children[8 * p + static_cast<std::size_t>(k)];
        if (entry != kQELVizNoChild)
        {
            record._current = static_cast<unsigned int>(entry);
            GetNormalLevel(level, depth + 1, normals, count);
        }
    }
}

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
        const int m = StreamLevel(streamer, level, 0);
        if (m == 0 && !_outOfMemory)
        {
            break;
        }
        if (_outOfMemory || streamer.IsFailed() ||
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
        GetNormalLevel(level, 0, entry->_normals, filled);
        if (_outOfMemory || filled != m)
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
