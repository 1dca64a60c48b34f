// QELVizVoxelTree encoding: per level, one occupancy byte (bit k = child in octant k) and one
// packed normal per parent cube, parents in depth-first order from the root with octants
// ascending, which is also the lexicographic order of their octant paths. That order, taken one
// level at a time, is the previous level's order with each parent replaced by its children,
// octants ascending; so the levels are swept one after another, each from an array of its slots
// in that order, and the slots a few parents ahead are prefetched. The creation numbering of the
// insertion never shows in the bytes. Normals are stored raw and only here normalised and packed
// (QELVizCompressNormal), once per distinct raw normal while it stays in a small cache; a zero
// normal gives a NaN quotient, which packs as (0, 0, 1).
#include "QELVizVoxelTree.h"

#include "QELVizLanes.h"
#include "QELVizPtrList.h"
#include "QELVizVoxelGeometry.h"
#include "QELVizVoxelLevel.h"
#include "QELVizVoxelRep.h"
#include "QELVizVoxelTreeLevel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace
{
// Module-wide, never reset: every GetDominantAttribute call takes the next colour down.
int _colorCounter = 0;

// Parents ahead of the one being written whose slots are fetched into the cache: far enough
// to cover a miss to memory, near enough that the lines are still there when used.
constexpr std::uint32_t kPrefetchAhead = 16;

// The children appended after a parent are written for all eight octants and counted only
// where present, so an order array keeps this many spare entries past its level's count.
constexpr std::uint32_t kOrderSlack = 8;

// Packed normals by the bits of the raw normal they came from. The heaviest triangle of a cube
// is the heaviest of one of its children at least, and a large triangle is the heaviest of many
// neighbouring cubes, so on most models the same raw normal comes back again and again, and
// packing it anew costs a square root, five divisions and two roundings. Direct mapped on a
// multiplicative hash of the three components; the value is stored plus one, so 0 (what the
// table starts as) marks an empty entry.
struct PackedNormalCache
{
    static constexpr int kEntryBits = 12;
    static constexpr std::uint32_t kEntries = 1u << kEntryBits;
    struct Entry
    {
        std::uint32_t bits[3];
        std::uint32_t packedPlusOne;
    };
    Entry* entries; // kEntries of them

    unsigned short Pack(const float* n)
    {
        std::uint32_t bits[3];
        std::memcpy(bits, n, sizeof(bits));
        const std::uint32_t hash =
            ((bits[0] * 0x9E3779B1u) ^ (bits[1] * 0x85EBCA77u) ^ (bits[2] * 0xC2B2AE3Du)) >>
            (32 - kEntryBits);
        Entry& e = entries[hash];
        if (e.packedPlusOne != 0 && e.bits[0] == bits[0] && e.bits[1] == bits[1] &&
            e.bits[2] == bits[2])
        {
            return static_cast<unsigned short>(e.packedPlusOne - 1);
        }
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const unsigned short packed =
            QELVizCompressNormal(n[0] / length, n[1] / length, n[2] / length);
        e = Entry{{bits[0], bits[1], bits[2]}, packed + 1u};
        return packed;
    }
};

unsigned char OccupancyByte(const int* children)
{
#if QELVIZ_SSE2_LANES
    const __m128i hole = _mm_set1_epi32(kQELVizNoChild);
    const __m128i low =
        _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(children)), hole);
    const __m128i high =
        _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(children + 4)), hole);
    const int holes =
        _mm_movemask_ps(_mm_castsi128_ps(low)) | (_mm_movemask_ps(_mm_castsi128_ps(high)) << 4);
    return static_cast<unsigned char>(~holes & 0xFF);
#else
    unsigned int byte = 0;
    for (int k = 0; k < 8; ++k)
    {
        if (children[k] != kQELVizNoChild)
        {
            byte |= 1u << k;
        }
    }
    return static_cast<unsigned char>(byte);
#endif
}

// One level: the parents `order[0 .. m)` (slots of `record`) give the entry's m bytes and
// normals and, unless `next` is null, the next level's order, whose length must come out as
// `nextCount`. Only reads the tables: every node of a depth below the last was given its slot
// when a triangle reached it, and a slot missing all the same (a tree that ran out of memory is
// refused before this) makes the level fail rather than grow a table.
[[nodiscard]] bool WriteLevel(const QELVizVoxelTreeLevel& record, const std::uint32_t* order,
                              _QELVizVoxelLevel& entry, std::uint32_t* next,
                              std::uint32_t nextCount, PackedNormalCache& cache)
{
    const std::uint32_t m = entry._nbBytes;
    std::uint32_t appended = 0;
    for (std::uint32_t i = 0; i < m; ++i)
    {
#if QELVIZ_SSE2_LANES
        // Written out here, not in a helper: a call with no visible effect can be dropped.
        // A slot's 8 children (32 bytes) and its normal (12 bytes) can each straddle two lines.
        if (i + kPrefetchAhead < m && order[i + kPrefetchAhead] < record._capacity)
        {
            const std::size_t ahead = order[i + kPrefetchAhead];
            const char* children = reinterpret_cast<const char*>(record._children + 8 * ahead);
            const char* normal = reinterpret_cast<const char*>(record._normals + 3 * ahead);
            _mm_prefetch(children, _MM_HINT_T0);
            _mm_prefetch(children + 8 * sizeof(int) - 1, _MM_HINT_T0);
            _mm_prefetch(normal, _MM_HINT_T0);
            _mm_prefetch(normal + 3 * sizeof(float) - 1, _MM_HINT_T0);
        }
#endif
        const std::uint32_t p = order[i];
        if (p >= record._capacity)
        {
            return false;
        }
        const int* children = record._children + 8 * static_cast<std::size_t>(p);
        const float* n = record._normals + 3 * static_cast<std::size_t>(p);
        const unsigned char byte = OccupancyByte(children);
        entry._bytes[i] = byte;
        entry._normals[i] = cache.Pack(n);
        if (next == nullptr)
        {
            continue;
        }
        // Written for every octant, kept only where a child is: no branch on the octants.
        for (int k = 0; k < 8; ++k)
        {
            next[appended] = static_cast<std::uint32_t>(children[k]);
            appended += (byte >> k) & 1u;
        }
        if (appended > nextCount)
        {
            return false;
        }
    }
    return next == nullptr || appended == nextCount;
}

// Sweeps the levels in turn through two order arrays, each sized for the largest level, with one
// cache of packed normals for all of them.
[[nodiscard]] bool WriteLevels(const QELVizVoxelTreeLevel* records,
                               QELVizPtrList<_QELVizVoxelLevel>& list)
{
    const int nbEncoded = list.Size();
    std::uint32_t largest = 0;
    for (int level = 0; level < nbEncoded; ++level)
    {
        largest = std::max(largest, list[level]->_nbBytes);
    }
    const std::size_t orderSize = static_cast<std::size_t>(largest) + kOrderSlack;
    std::uint32_t* order = new (std::nothrow) std::uint32_t[orderSize];
    std::uint32_t* next = new (std::nothrow) std::uint32_t[orderSize];
    PackedNormalCache cache{new (std::nothrow)
                                PackedNormalCache::Entry[PackedNormalCache::kEntries]()};
    bool written = order != nullptr && next != nullptr && cache.entries != nullptr;
    if (written)
    {
        order[0] = 0;
    }
    for (int level = 0; written && level < nbEncoded; ++level)
    {
        const bool last = level + 1 == nbEncoded;
        written = WriteLevel(records[level], order, *list[level], last ? nullptr : next,
                             last ? 0u : list[level + 1]->_nbBytes, cache);
        std::swap(order, next);
    }
    delete[] order;
    delete[] next;
    delete[] cache.entries;
    return written;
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

    if (list.Size() > 0 && !WriteLevels(_levels, list))
    {
        QELVizVoxelLevelListFree(list);
        return nullptr;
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
