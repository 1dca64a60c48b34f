// Triangle and cube tests shared by both octrees: the cheap all-vertices-inside
// test and the separating-axis triangle/box overlap test (Akenine-Moller), in
// the form where the plane test receives the plane offset d.
// Cubes and boxes are closed and every separation is strict, so touching in a
// single point counts as overlap. All arithmetic is IEEE single precision with
// no tolerance; the build forbids fused multiply-add, and each projection, radius
// and sum below is written in one fixed order so every caller gets the same bits.
// Defined inline here because the tree and the box call them for every cell.
#pragma once

#include "QELMathPointf.h"

#include <cmath>

// 1 when the plane n.p + d = 0 meets the closed box of the given half extents
// centred at the origin; n need not be unit length.
inline int PlaneBoxOverlap(const float normal[3], float d, const float halfExtents[3]);

// 1 when the triangle (nine floats, P0.xyz P1.xyz P2.xyz) meets the closed
// axis-aligned box.
inline int TriangleBoxOverlap(const float boxCentre[3], const float halfExtents[3],
                              const float triangle[9]);

// 1 when every vertex lies in the closed cube centre +- halfSize.
inline int TriangleInsideCube(const QELMathPointf& centre, float halfSize, float p0x, float p0y,
                              float p0z, float p1x, float p1y, float p1z, float p2x, float p2y,
                              float p2z);

// 1 when the triangle meets the closed cube centre +- halfSize.
inline int TriangleCubeOverlap(const QELMathPointf& centre, float halfSize, float p0x, float p0y,
                               float p0z, float p1x, float p1y, float p1z, float p2x, float p2y,
                               float p2z);

namespace QELVizTriangleCubeDetail
{

// Separation along (axis A) x e. With (b, c) the two axes after A in cyclic
// order, the projection is e[c]*V[b] - e[b]*V[c]; the radius adds the lower
// axis's term first (|ez|*hy + |ey|*hz for x), both as the reference formulas
// write them. Only two vertices are projected: the third one coincides with one
// of them in exact arithmetic, and which two is part of the answer in floats.
template <int A>
inline bool EdgeAxisSeparates(const float edge[3], const float va[3], const float vb[3],
                              const float halfExtents[3])
{
    constexpr int b = (A + 1) % 3;
    constexpr int c = (A + 2) % 3;
    constexpr int lo = b < c ? b : c;
    constexpr int hi = b < c ? c : b;
    const float pa = edge[c] * va[b] - edge[b] * va[c];
    const float pb = edge[c] * vb[b] - edge[b] * vb[c];
    const float radius =
        std::fabs(edge[hi]) * halfExtents[lo] + std::fabs(edge[lo]) * halfExtents[hi];
    const float pMin = pa < pb ? pa : pb;
    const float pMax = pa < pb ? pb : pa;
    return pMin > radius || pMax < -radius;
}

// Plain comparisons rather than fmin/fmax: they compile to single instructions.
inline float MinOf3(float a, float b, float c)
{
    const float ab = a < b ? a : b;
    return ab < c ? ab : c;
}

inline float MaxOf3(float a, float b, float c)
{
    const float ab = a > b ? a : b;
    return ab > c ? ab : c;
}

} // namespace QELVizTriangleCubeDetail

inline int PlaneBoxOverlap(const float normal[3], float d, const float halfExtents[3])
{
    // n_q == 0 takes the "otherwise" corner; either corner gives the same sum.
    float vMin[3];
    float vMax[3];
    for (int q = 0; q < 3; ++q)
    {
        const bool positive = normal[q] > 0.0f;
        vMin[q] = positive ? -halfExtents[q] : halfExtents[q];
        vMax[q] = positive ? halfExtents[q] : -halfExtents[q];
    }
    if (normal[0] * vMin[0] + normal[1] * vMin[1] + normal[2] * vMin[2] + d > 0.0f)
    {
        return 0;
    }
    return normal[0] * vMax[0] + normal[1] * vMax[1] + normal[2] * vMax[2] + d >= 0.0f ? 1 : 0;
}

inline int TriangleBoxOverlap(const float boxCentre[3], const float halfExtents[3],
                              const float triangle[9])
{
    using QELVizTriangleCubeDetail::EdgeAxisSeparates;
    using QELVizTriangleCubeDetail::MaxOf3;
    using QELVizTriangleCubeDetail::MinOf3;

    // Translate so the box centre is the origin; edges come from the translated
    // vertices, not from the originals, which would round differently.
    float v[3][3];
    for (int k = 0; k < 3; ++k)
    {
        for (int a = 0; a < 3; ++a)
        {
            v[k][a] = triangle[3 * k + a] - boxCentre[a];
        }
    }
    float e[3][3];
    for (int a = 0; a < 3; ++a)
    {
        e[0][a] = v[1][a] - v[0][a];
        e[1][a] = v[2][a] - v[1][a];
        e[2][a] = v[0][a] - v[2][a];
    }

    // The nine edge axes: edge, family (the box axis crossed with it), the two
    // vertices projected.
    if (EdgeAxisSeparates<0>(e[0], v[0], v[2], halfExtents) ||
        EdgeAxisSeparates<1>(e[0], v[0], v[2], halfExtents) ||
        EdgeAxisSeparates<2>(e[0], v[1], v[2], halfExtents) ||
        EdgeAxisSeparates<0>(e[1], v[0], v[2], halfExtents) ||
        EdgeAxisSeparates<1>(e[1], v[0], v[2], halfExtents) ||
        EdgeAxisSeparates<2>(e[1], v[0], v[1], halfExtents) ||
        EdgeAxisSeparates<0>(e[2], v[0], v[1], halfExtents) ||
        EdgeAxisSeparates<1>(e[2], v[0], v[1], halfExtents) ||
        EdgeAxisSeparates<2>(e[2], v[1], v[2], halfExtents))
    {
        return 0;
    }

    // The three box face axes.
    for (int a = 0; a < 3; ++a)
    {
        const float lowest = MinOf3(v[0][a], v[1][a], v[2][a]);
        const float highest = MaxOf3(v[0][a], v[1][a], v[2][a]);
        if (lowest > halfExtents[a] || highest < -halfExtents[a])
        {
            return 0;
        }
    }

    // The triangle's own plane, with the unnormalised normal e0 x e1.
    const float normal[3] = {e[0][1] * e[1][2] - e[0][2] * e[1][1],
                             e[0][2] * e[1][0] - e[0][0] * e[1][2],
                             e[0][0] * e[1][1] - e[0][1] * e[1][0]};
    const float d = -(normal[0] * v[0][0] + normal[1] * v[0][1] + normal[2] * v[0][2]);
    return PlaneBoxOverlap(normal, d, halfExtents);
}

inline int TriangleInsideCube(const QELMathPointf& centre, float halfSize, float p0x, float p0y,
                              float p0z, float p1x, float p1y, float p1z, float p2x, float p2y,
                              float p2z)
{
    const float coords[3][3] = {{p0x, p1x, p2x}, {p0y, p1y, p2y}, {p0z, p1z, p2z}};
    for (int a = 0; a < 3; ++a)
    {
        const float lo = centre[a] - halfSize;
        const float hi = centre[a] + halfSize;
        for (const float value : coords[a])
        {
            // Written negated so that a NaN coordinate is never inside.
            if (!(value >= lo && value <= hi))
            {
                return 0;
            }
        }
    }
    return 1;
}

inline int TriangleCubeOverlap(const QELMathPointf& centre, float halfSize, float p0x, float p0y,
                               float p0z, float p1x, float p1y, float p1z, float p2x, float p2y,
                               float p2z)
{
    const float boxCentre[3] = {centre.x, centre.y, centre.z};
    const float halfExtents[3] = {halfSize, halfSize, halfSize};
    const float triangle[9] = {p0x, p0y, p0z, p1x, p1y, p1z, p2x, p2y, p2z};
    return TriangleBoxOverlap(boxCentre, halfExtents, triangle);
}
