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
// relative roundings of a fraction below 1, at most 2^-23 * 2 H0 < 4u); the margin
// (QELVizVoxelTreeFrame.cpp) is twice (L + 10) u. Where the bounds come closer to a plane than
// that, or the cube is so small or so large that the halves could leave the normal range, the
// shortcut stops early and the tested steps go on from there.
//
// Neighbouring triangles of a sub-cell mesh mostly share their finest cell
// (QELVizVoxelTreeChain.h), so the whole path the last one followed is read back, not walked
// again. It runs for every triangle, so it stays inline in the insertion's file.
#pragma once

#include "QELVizLanes.h"
#include "QELVizVoxelTreeArea.h"
#include "QELVizVoxelTreeChain.h"
#include "QELVizVoxelTreeInsertion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace QELVizTreeInsertion
{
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
    std::int32_t cell[3]; // the depth-`bits` cell of the bounds per axis
    int bits;
    int depth;    // steps the path fixes
    bool onChain; // the whole path is the chain's; `cell` and `depth` are then not read
};

// The cells of the triangle's bounds (`low`, `high`, lanes x, y, z) and the depth down to
// which they fix its path from the root; depth 0 where the shortcut does not apply. Both
// ends in the chain's finest cell (a chain is always a whole path) put the triangle on it.
inline CellPath FindCellPath(const TreeFrame& frame, const CellChain& chain, QELVizLanes::Lanes low,
                             QELVizLanes::Lanes high)
{
    using namespace QELVizLanes;
    CellPath path = {{0, 0, 0}, frame.bits, 0, false};
    if (path.bits == 0)
    {
        return path;
    }
    const Lanes origin = Load(frame.rootLow);
    const Lanes perSide = Splat(frame.perSide);
    const Lanes first = (low - Splat(frame.margin) - origin) * perSide;
    const Lanes last = (high + Splat(frame.margin) - origin) * perSide;
    if ((Bits((first > Splat(0.0f)) & (last < Splat(1.0f))) & 7u) != 7u)
    {
        return path;
    }
    const Lanes firstScaled = first * Splat(frame.cells);
    const Lanes lastScaled = last * Splat(frame.cells);
    if (chain.depth != 0 && (TruncatedEqualBits(firstScaled, chain.cell) &
                             TruncatedEqualBits(lastScaled, chain.cell) & 7u) == 7u)
    {
        path.onChain = true;
        return path;
    }
    std::int32_t firstCell[4];
    std::int32_t lastCell[4];
    StoreTruncated(firstCell, firstScaled);
    StoreTruncated(lastCell, lastScaled);
    std::memcpy(path.cell, firstCell, sizeof(path.cell));
    // The depths down to which both ends share their cell on every axis: the leading bits
    // the three pairs have in common.
    const std::uint32_t differ = static_cast<std::uint32_t>(
        (firstCell[0] ^ lastCell[0]) | (firstCell[1] ^ lastCell[1]) | (firstCell[2] ^ lastCell[2]));
    path.depth = path.bits - SignificantBits(differ);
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

// A triangle on the chain has only the chain's nodes to weigh, and only where it is heavier
// than the chain's `best` (weights never drop, so a lighter one wins nowhere on it): its
// area, a root, is taken only where its cross squared sum passes the one of `best`.
inline void WeighOnChain(QELVizVoxelTreeLevel* levels, CellChain& chain, const float normal[3],
                         float crossSquaredSum)
{
    if (!(crossSquaredSum > chain.bestSum))
    {
        return;
    }
    const float area = QELVizAreaOfSum(crossSquaredSum);
    if (area > chain.best)
    {
        for (int d = 0; d < chain.depth; ++d)
        {
            Weigh(normal, area, levels[d], chain.nodes[d]);
        }
        chain.best = area;
        chain.bestSum = crossSquaredSum;
    }
}

// The shortcut for a triangle inside the root (`visit`, depth 0) and off the chain: it steps
// down its path, and one inside a finest cell becomes the chain. Hands on the node reached as
// FollowCellPath would.
inline Path FollowShortcut(Insertion& insertion, const CellPath& path, float crossSquaredSum,
                           CellChain& chain, Visit& visit, float& half, int& depth)
{
    const bool wholePath = path.depth == insertion.nbLevels;
    unsigned int elsewhere[kMaxShortcutDepth + 1];
    const Path step =
        FollowCellPath(insertion, path, wholePath ? chain.nodes : elsewhere, visit, half, depth);
    if (wholePath)
    {
        // Every node on it now weighs at least this triangle's area, or 0 where that is no
        // number.
        const bool weighs = insertion.area > 0.0f;
        chain.depth = step == Path::Finished ? path.depth : 0;
        std::memcpy(chain.cell, path.cell, sizeof(path.cell));
        chain.best = weighs ? insertion.area : 0.0f;
        chain.bestSum = weighs ? crossSquaredSum : 0.0f;
    }
    return step;
}
} // namespace QELVizTreeInsertion
