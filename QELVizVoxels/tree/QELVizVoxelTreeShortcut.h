// QELVizVoxelTree triangle insertion, the shortcut in front of FollowSingleOctant
// (QELVizVoxelTreeInsertion.cpp) for a triangle much smaller than the cube it starts in:
// the nodes it follows are read off integer cell coordinates of its bounds, and only the
// bookkeeping of each step is done.
//
// Why the steps are the ones FollowSingleOctant takes. On one axis let c0 and H0 be the
// root's centre and half (floats), and C_d the exact centre of a depth-d node on the
// dyadic lattice C_0 = c0, C_d = C_(d-1) +- H0 / 2^d. The descent computes
// c_d = fl(c_(d-1) +- h_d) instead. Every value involved lies within 2M of zero,
// M = |c0| + H0, so each rounding moves a result by at most u = ulp(M) (half an ulp of
// 2M), and |c_d - C_d| <= d u. At a node of depth d (centre c, child half h, exact since
// it is a power-of-two part of H0), take a triangle with bounds lo, hi per axis and
// c + 2u < lo <= hi < c + 2h - 2u. Then fl(fl(c + h) - h) <= c + 2u <= lo and
// fl(fl(c + h) + h) >= c + 2h - 2u >= hi (the high side contains it);
// fl(lo - fl(c - h)) >= lo - c + h - 2u > h (the low side's face axis rejects it); and
// fl(fl(c - h) + h) <= c + 2u < hi (the low side does not contain it): exactly the
// high-side choice of FollowSingleOctant, and the low side mirrors it. With the lattice
// centre, lo > C_d + (d + 2) u and hi < C_d + 2h - (d + 2) u suffice. Both C_d and
// C_d + 2h are planes of the lattice of depth d + 1, so when [lo - m, hi + m] with
// m = (L + 2) u (L levels) lies inside one cell of depth D on every axis, every step down
// to depth D is the single-octant step into the octant of that cell. Placing the bounds on
// the lattice in floats costs at most 7u more (the origin c0 - H0, the margin's
// subtraction, the offset from the origin, and the product by the rounded 1 / (2 H0): two
// relative roundings of a fraction below 1, at most 2^-23 * 2 H0 < 4u); the margin below
// is twice (L + 10) u. Where the bounds come closer to a plane than that, or
// the cube is so small or so large that the halves could leave the normal range, the
// shortcut stops early and the tested steps go on from there.
//
// Neighbouring triangles of a sub-cell mesh mostly share their finest cell
// (QELVizVoxelTreeChain.h), so the whole path the last one followed is read back, not walked
// again. It runs for every triangle, so it stays inline in the insertion's file.
#pragma once

#include "QELVizLanes.h"
#include "QELVizVoxelTreeChain.h"
#include "QELVizVoxelTreeInsertion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace QELVizTreeInsertion
{
// 2^e for a normal result (-126 <= e <= 127), and the unit in the last place of a positive
// normal float, from their bits: the library's ldexp and ilogb are calls, and these run for
// every triangle.
inline float PowerOfTwo(int e)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(e + 127) << 23;
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

inline float UnitInLastPlace(float x)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof(bits));
    return PowerOfTwo(static_cast<int>(bits >> 23) - 127 - 23);
}

// The bits of x up to its highest set bit; 0 for 0.
inline int SignificantBits(std::uint64_t x)
{
#if defined(__GNUC__)
    return x == 0 ? 0 : 64 - __builtin_clzll(x);
#else
    int bits = 0;
    for (; x != 0; x >>= 1)
    {
        ++bits;
    }
    return bits;
#endif
}

struct CellPath
{
    std::uint64_t cell[3]; // the depth-`bits` cell of the bounds per axis
    int bits;
    int depth; // steps the path fixes
};

// The cells of the triangle's bounds and the depth down to which they fix its path from the
// root; depth 0 where the shortcut does not apply.
inline CellPath FindCellPath(const Insertion& insertion, const QELMathPointf& rootCenter,
                             float rootHalf, int nbLevels)
{
    CellPath path = {{0, 0, 0}, nbLevels < kMaxShortcutDepth ? nbLevels : kMaxShortcutDepth, 0};
    float low[4];
    float high[4];
    Store(low, insertion.low);
    Store(high, insertion.high);
    float largest = 0.0f;
    for (int a = 0; a < 3; ++a)
    {
        largest = std::max(largest, std::fabs(rootCenter[a]) + rootHalf);
    }
    if (!(largest > 0x1p-100f) || !(largest < 0x1p100f))
    {
        return path;
    }
    const float u = UnitInLastPlace(largest);
    const float margin = static_cast<float>(2 * (nbLevels + 10)) * u;
    const float perSide = 1.0f / (2.0f * rootHalf);
    const float cells = PowerOfTwo(path.bits);
    int depth = path.bits;
    for (int a = 0; a < 3; ++a)
    {
        const float origin = rootCenter[a] - rootHalf;
        const float first = (low[a] - margin - origin) * perSide;
        const float last = (high[a] + margin - origin) * perSide;
        if (!(first > 0.0f) || !(last < 1.0f))
        {
            return path;
        }
        path.cell[a] = static_cast<std::uint64_t>(first * cells);
        // The depths down to which both ends share their cell: the leading bits in common.
        const std::uint64_t differ = path.cell[a] ^ static_cast<std::uint64_t>(last * cells);
        depth = std::min(depth, path.bits - SignificantBits(differ));
    }
    path.depth = depth;
    return path;
}

// The octant of the step from `depth` down along the path.
inline unsigned int OctantOnPath(const CellPath& path, int depth)
{
    const int shift = path.bits - (depth + 1);
    return static_cast<unsigned int>((path.cell[0] >> shift) & 1u) |
           static_cast<unsigned int>(((path.cell[1] >> shift) & 1u) << 1) |
           static_cast<unsigned int>(((path.cell[2] >> shift) & 1u) << 2);
}

// The single-octant steps of `path` from the root visit, with FollowSingleOctant's
// bookkeeping and centres, the node of each depth noted in `nodes`; hands on the node reached
// as FollowSingleOctant would.
inline Path FollowCellPath(Insertion& insertion, const CellPath& path, unsigned int* nodes,
                           Visit& visit, float& half, int& depth)
{
    using namespace QELVizLanes;
    Lanes center = Load(visit.center);
    std::size_t p = visit.node;
    for (; depth < path.depth; ++depth)
    {
        nodes[depth] = static_cast<unsigned int>(p);
        const unsigned int k = OctantOnPath(path, depth);
        const Path step = StepInto(insertion, depth, p, k);
        if (step != Path::OnToChild)
        {
            return step;
        }
        // sign * h is +h or -h exactly, so this is FollowSingleOctant's c + h or c + -h.
        center = center + Load(kOctantTables.sign[k]) * Splat(half * 0.5f);
        half = half * 0.5f;
    }
    Store(visit.center, center);
    visit.node = static_cast<unsigned int>(p);
    return Path::General;
}

// The weighing of the chain's nodes, as the steps down them would do it.
inline void WeighChain(const Insertion& insertion, const CellChain& chain)
{
    for (int d = 0; d < chain.depth; ++d)
    {
        Weigh(insertion, insertion.levels[d], chain.nodes[d]);
    }
}

// The shortcut for a triangle inside the root (`visit`, depth 0). A triangle inside one
// finest cell, the one of the chain, has only the chain's nodes to weigh, and only where it
// is heavier than the chain's `best` (weights never drop, so a lighter one wins nowhere on
// it); any other steps down its path, and one inside another finest cell becomes the chain.
// Hands on the node reached as FollowCellPath would.
inline Path FollowShortcut(Insertion& insertion, const CellPath& path, CellChain& chain,
                           Visit& visit, float& half, int& depth)
{
    const bool wholePath = path.depth == insertion.nbLevels;
    if (wholePath && chain.depth == path.depth && path.cell[0] == chain.cell[0] &&
        path.cell[1] == chain.cell[1] && path.cell[2] == chain.cell[2])
    {
        if (insertion.area > chain.best)
        {
            WeighChain(insertion, chain);
            chain.best = insertion.area;
        }
        return Path::Finished;
    }
    unsigned int elsewhere[kMaxShortcutDepth + 1];
    const Path step =
        FollowCellPath(insertion, path, wholePath ? chain.nodes : elsewhere, visit, half, depth);
    if (wholePath)
    {
        // Every node on it now weighs at least this triangle's area, or 0 where that is no
        // number.
        chain.depth = step == Path::Finished ? path.depth : 0;
        std::memcpy(chain.cell, path.cell, sizeof(chain.cell));
        chain.best = insertion.area > 0.0f ? insertion.area : 0.0f;
    }
    return step;
}
} // namespace QELVizTreeInsertion
