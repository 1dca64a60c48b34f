// QELVizVoxelTree encoding, in one walk of the tree: per level, one occupancy byte (bit
// k = child in octant k) and one packed normal per parent cube, parents in depth-first order from
// the root with octants ascending, which is also the lexicographic order of their octant paths. The
// creation numbering of the insertion never shows in the bytes. Normals are stored raw and only
// here normalised and packed (QELVizCompressNormal); a zero normal gives a NaN quotient, which
// packs as (0, 0, 1).
#include "QELVizVoxelTree.h"

#include "QELVizPtrList.h"
#include "QELVizVoxelGeometry.h"
#include "QELVizVoxelLevel.h"
#include "QELVizVoxelRep.h"
#include "QELVizVoxelTreeLevel.h"

#include <cmath>
#include <cstdint>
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

// The one walk below only reads the tables: every node of a depth below the last was
// given its slot when a triangle reached it, and a slot missing all the same (a tree that
// ran out of memory is refused before this) makes the walk fail rather than grow a table.
// Depth first with octants ascending, a node of depth L is written when it is reached, so
// each level receives its parents in the order a walk of that level alone would give.
struct LevelWriter
{
    const QELVizVoxelTreeLevel* levels;
    _QELVizVoxelLevel** entries; // one per encoded level
    std::uint32_t* filled;       // parents written per encoded level
    int nbEncoded;
};

bool WriteNode(const LevelWriter& writer, int depth, std::size_t p)
{
    const QELVizVoxelTreeLevel& record = writer.levels[depth];
    _QELVizVoxelLevel& entry = *writer.entries[depth];
    std::uint32_t& at = writer.filled[depth];
    if (p >= record._capacity || at >= entry._nbBytes)
    {
        return false;
    }
    const int* children = record._children + 8 * p;
    const float* n = record._normals + 3 * p;
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    entry._bytes[at] = OccupancyByte(children);
    entry._normals[at] = QELVizCompressNormal(n[0] / length, n[1] / length, n[2] / length);
    ++at;
    if (depth + 1 >= writer.nbEncoded)
    {
        return true;
    }
    for (int k = 0; k < 8; ++k)
    {
        if (children[k] != kQELVizNoChild &&
            !WriteNode(writer, depth + 1, static_cast<std::size_t>(children[k])))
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
    // Level L has one parent per node of depth L: the root, then the nodes each record
    // counts for the depth below it. Levels stop before the first without parents.
    QELVizPtrList<_QELVizVoxelLevel> list;
    for (int level = 0; level < _nbLevels; ++level)
    {
        const std::uint32_t count = level == 0 ? 1u : _levels[level - 1]._nbBoxes;
        if (count == 0)
        {
            break;
        }
        _QELVizVoxelLevel* entry = QELVizVoxelLevelNew(count);
        if (entry == nullptr || list.Append(entry) == 0)
        {
            QELVizVoxelLevelFree(entry);
            QELVizVoxelLevelListFree(list);
            return nullptr;
        }
    }

    const int nbEncoded = list.Size();
    if (nbEncoded > 0)
    {
        _QELVizVoxelLevel** entries = new (std::nothrow) _QELVizVoxelLevel*[nbEncoded];
        std::uint32_t* filled = new (std::nothrow) std::uint32_t[nbEncoded]();
        bool written = entries != nullptr && filled != nullptr;
        if (written)
        {
            for (int level = 0; level < nbEncoded; ++level)
            {
                entries[level] = list[level];
            }
            written = WriteNode(LevelWriter{_levels, entries, filled, nbEncoded}, 0, 0);
            for (int level = 0; written && level < nbEncoded; ++level)
            {
                written = filled[level] == entries[level]->_nbBytes;
            }
        }
        delete[] entries;
        delete[] filled;
        if (!written)
        {
            QELVizVoxelLevelListFree(list);
            return nullptr;
        }
    }

    return QELVizVoxelRep::FromLevels(_center, QELVizVoxelRep::TruncateHalfSize(_halfSize), list);
}

QELGraphicAttributeSet QELVizVoxelTree::GetDominantAttribute()
{
    QELGraphicAttributeSet attributes;
    attributes.SetColor(249u - static_cast<unsigned int>(_colorCounter));
    // Wraps modulo 2^32 instead of overflowing a signed int.
    _colorCounter = static_cast<int>(static_cast<unsigned int>(_colorCounter) + 1u);
    return attributes;
}
