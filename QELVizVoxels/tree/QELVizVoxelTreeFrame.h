// The constants of QELVizVoxelTree's per-triangle set-up, worked out once when the tree is
// sized: the root cube's bounds as its inside test rounds them, the face clamp as lane
// bounds, and the lattice the shortcut (QELVizVoxelTreeShortcut.h) reads cells off. Lanes
// x, y, z; lane 3 holds values that never clamp and is never read as an answer.
#pragma once

#include "QELVizLanes.h"
#include "QELVizVoxelTree.h"

#include <cstddef>

namespace QELVizTreeInsertion
{
struct TreeFrame
{
    float rootCenter[4]; // x, y, z, 0
    float rootLow[4];  // fl(c - H) per axis: the root's lowest bound, and the lattice's origin
    float rootHigh[4]; // fl(c + H)
    // FaceClamp::Apply in lanes: clampFrom <= v < clampLow becomes clampLow, else
    // clampHigh < v <= clampTo becomes clampHigh. An unclamped side's pair admits no value.
    float clampFrom[4];
    float clampLow[4];
    float clampHigh[4];
    float clampTo[4];
    float margin;  // the shortcut's margin around the bounds, in model units
    float perSide; // 1 / (2H), rounded
    float cells;   // 2^bits
    int bits;      // the depth of the cells read off; 0 where the shortcut never applies
};

// The face clamp of the vertices `p` (x, y, z, 0) in place, their nine coordinates then in
// v (and three zeros after them), the triangle's bounds per axis (MinOf3 and MaxOf3, in
// `low` and `high`), and the root's inside test (TriangleInsideCube: every coordinate
// within, a NaN never), as 1 or 0.
inline int ClampAndBound(const TreeFrame& frame, QELVizLanes::Lanes p[3], float v[12],
                         QELVizLanes::Lanes& low, QELVizLanes::Lanes& high)
{
    using namespace QELVizLanes;
    const Lanes clampLow = Load(frame.clampLow);
    const Lanes clampHigh = Load(frame.clampHigh);
    unsigned int inside = 7u;
    for (std::size_t k = 0; k < 3; ++k)
    {
        const LaneMask toLow = (Load(frame.clampFrom) <= p[k]) & (p[k] < clampLow);
        const LaneMask toHigh = (clampHigh < p[k]) & (p[k] <= Load(frame.clampTo));
        p[k] = Select(toLow, clampLow, Select(toHigh, clampHigh, p[k]));
        inside &= Bits((p[k] >= Load(frame.rootLow)) & (p[k] <= Load(frame.rootHigh)));
        // In order: each store's lane 3 is overwritten by the next vertex's x.
        Store(v + 3 * k, p[k]);
    }
    low = Min(Min(p[0], p[1]), p[2]);
    high = Max(Max(p[0], p[1]), p[2]);
    return (inside & 7u) == 7u ? 1 : 0;
}

TreeFrame MakeTreeFrame(const QELMathPointf& min, const QELMathPointf& max,
                        const QELVizVoxelTree::FaceClamp& clamp, const QELMathPointf& rootCenter,
                        float rootHalf, int nbLevels);
} // namespace QELVizTreeInsertion
