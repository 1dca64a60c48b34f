// The pieces of QELVizVoxelTree's triangle insertion that its shortcut for small
// triangles (QELVizVoxelTreeShortcut.h) shares with the tested descent
// (QELVizVoxelTreeInsertion.cpp): the triangle on its way down, a node it reached, the
// octant tables and the bookkeeping of one single-octant step.
#pragma once

#include "QELMathPointf.h"
#include "QELVizLanes.h"
#include "QELVizVoxelTreeLevel.h"

#include <cstddef>
#include <cstring>

namespace QELVizTreeInsertion
{
// Per-octant constants. sign: +1 or -1 per axis as the octant's bit is set or clear, 0 in
// lane 3, so centre + sign * h is ComputeChildPosition's centre + (+h or -h) exactly (the
// products by +-1 are exact). onAll / onAny: bit a of `sides` marks the low side of axis
// a (octant bit clear), bit 3 + a its high side; onAll keeps the octants marked on every
// axis, onAny those marked on one. lowest: the lowest set bit of a mask.
struct OctantTables
{
    float sign[8][4];
    unsigned char onAll[64];
    unsigned char onAny[64];
    unsigned char lowest[256];
};

constexpr OctantTables MakeOctantTables()
{
    OctantTables tables = {};
    for (unsigned int k = 0; k < 8; ++k)
    {
        for (unsigned int a = 0; a < 3; ++a)
        {
            tables.sign[k][a] = ((k >> a) & 1u) != 0 ? 1.0f : -1.0f;
        }
    }
    for (unsigned int sides = 0; sides < 64; ++sides)
    {
        unsigned int all = 0;
        unsigned int any = 0;
        for (unsigned int k = 0; k < 8; ++k)
        {
            unsigned int marked = 0;
            for (unsigned int a = 0; a < 3; ++a)
            {
                const unsigned int bit = ((k >> a) & 1u) != 0 ? 3 + a : a;
                marked += (sides >> bit) & 1u;
            }
            all |= (marked == 3 ? 1u : 0u) << k;
            any |= (marked > 0 ? 1u : 0u) << k;
        }
        tables.onAll[sides] = static_cast<unsigned char>(all);
        tables.onAny[sides] = static_cast<unsigned char>(any);
    }
    for (unsigned int mask = 1; mask < 256; ++mask)
    {
        unsigned int k = 0;
        while (((mask >> k) & 1u) == 0)
        {
            ++k;
        }
        tables.lowest[mask] = static_cast<unsigned char>(k);
    }
    return tables;
}

// Not inline: a file's own copy is one the compiler may align for the loads of sign rows.
constexpr OctantTables kOctantTables = MakeOctantTables();

// One triangle on its way down, with the values that stay the same in every cube.
struct Insertion
{
    QELVizVoxelTreeLevel* levels;
    int nbLevels;
    float normal[3];
    float area;
    QELVizLanes::Lanes low;   // x, y, z: the smallest vertex coordinate per axis; lane 3 not read
    QELVizLanes::Lanes high;  // and the largest
    float vertices[9];        // P0.x ... P2.z
    QELMathPointf rootCenter; // for the widening rule's unit, computed only where it is needed
    float rootHalf;
    bool outOfMemory;
};

// A node of the current depth that the triangle reached.
struct Visit
{
    float center[4]; // x, y, z as ComputeChildPosition placed them; lane 3 zero
    unsigned int node;
    int inside; // the triangle passed the inside test here, so it is tried on the octants
};

// Node p of a record (reserved) takes a triangle's normal and area where it is strictly
// heavier: the first of equal areas stays, and a NaN never wins.
inline void Weigh(const float normal[3], float area, QELVizVoxelTreeLevel& record, std::size_t p)
{
    if (area > record._weights[p])
    {
        std::memcpy(record._normals + 3 * p, normal, 3 * sizeof(float));
        record._weights[p] = area;
    }
}

inline void Weigh(const Insertion& insertion, QELVizVoxelTreeLevel& record, std::size_t p)
{
    Weigh(insertion.normal, insertion.area, record, p);
}

// Reserves and weighs node p of a record. False when the slot cannot be had.
[[nodiscard]] inline bool ReserveAndWeigh(Insertion& insertion, QELVizVoxelTreeLevel& record,
                                          std::size_t p)
{
    if (p >= record._capacity && !QELVizReserveLevel(record, p + 1u))
    {
        insertion.outOfMemory = true;
        return false;
    }
    Weigh(insertion, record, p);
    return true;
}

// The index of child k of node p, created (next free index) when it does not exist yet.
// -1 when the depth is full.
inline int ChildOf(Insertion& insertion, QELVizVoxelTreeLevel& record, std::size_t p, int k)
{
    int& entry = record._children[8 * p + static_cast<std::size_t>(k)];
    if (entry == kQELVizNoChild)
    {
        if (record._nbBoxes >= kQELVizMaxNodesPerDepth)
        {
            insertion.outOfMemory = true;
            return kQELVizNoChild;
        }
        entry = static_cast<int>(record._nbBoxes);
        ++record._nbBoxes;
    }
    return entry;
}

enum class Path
{
    Finished,  // every node the triangle reaches exists
    General,   // `visit` needs the general step
    OnToChild, // a single-octant step was taken
    OutOfMemory
};

// The bookkeeping of one single-octant step: node p of `depth` is reserved and weighed and
// its child in octant k created (`child`), unless that child is a leaf.
// Inlined into both single-octant loops, where it is most of the work per depth.
[[gnu::always_inline]] inline Path StepInto(Insertion& insertion, int depth, std::size_t& p,
                                            unsigned int k)
{
    QELVizVoxelTreeLevel& record = insertion.levels[depth];
    if (!ReserveAndWeigh(insertion, record, p))
    {
        return Path::OutOfMemory;
    }
    const int child = ChildOf(insertion, record, p, static_cast<int>(k));
    if (child == kQELVizNoChild)
    {
        return Path::OutOfMemory;
    }
    if (depth + 1 >= insertion.nbLevels)
    {
        return Path::Finished;
    }
    p = static_cast<std::size_t>(child);
    return Path::OnToChild;
}

} // namespace QELVizTreeInsertion
