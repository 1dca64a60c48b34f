// The rule both octrees follow when a triangle passes a node's test and no child's: the
// children are tested once more with a widened half side and the descent goes on in those
// that pass. Without it a triangle lying in a splitting plane between two children whose
// centres both round away from that plane reaches no cell, and the surface has a hole.
//
// Why the margin suffices (per axis; docs/ARCHITECTURE.md, "Gaps between children").
// Let u be the unit in the last place of M = max over axes of |c0| + H0 for the root cube
// (c0, H0). Every centre, half and coordinate the descent compares lies within 2M of
// zero, so each of its roundings moves a value by at most u. A face test accepts x when
// fl(x - c) lies in [-h, h]: every x with |x - c| <= h passes (rounding is monotonic and h
// is a float), and one that passes has |x - c| <= h + u. Let E_d bound how far a
// coordinate a node of depth d accepted can lie outside that node's own cube: E_0 = u at
// the root. A child centre fl(c +- h) lies within u of c +- h, so the children's cubes,
// each widened by W, cover the parent's accepted extent once W >= E_(d-1) + u (the outer
// faces) and W >= u (the gap at the middle). The widened half fl(h + m) lies within u of
// h + m, so W >= m - u, and a child reached through it accepts up to m + 2u outside its
// cube. With m_d = 4 d u both hold at every depth: m_1 - u = 3u >= E_0 + u, and
// m_d - u >= (m_(d-1) + 2u) + u. The face axes are exact in this sense; for a triangle in
// a plane of the lattice the plane test and the edge axes across that plane reduce to the
// same comparison (their products by the unchanged coordinate are monotonic), so such a
// triangle always reaches a child. Inline: both octrees and the tool's cell reach count
// must compute the same floats.
#pragma once

#include "QELMathPointf.h"

#include <cmath>

// u above, from the root cube.
inline float QELVizRoundingUnit(const QELMathPointf& rootCenter, float rootHalf)
{
    float largest = 0.0f;
    for (int a = 0; a < 3; ++a)
    {
        const float magnitude = std::fabs(rootCenter[a]) + rootHalf;
        largest = magnitude > largest ? magnitude : largest;
    }
    return std::nextafter(largest, INFINITY) - largest;
}

// The half side the children of depth childDepth (the root is depth 0) are tested with
// when none of them passed with their own half childHalf.
inline float QELVizWidenedHalf(float childHalf, int childDepth, float unit)
{
    return childHalf + static_cast<float>(4 * childDepth) * unit;
}
