// Triangle and cube tests shared by both octrees: the cheap all-vertices-inside
// test and the separating-axis triangle/box overlap test (Akenine-Moller), in
// the form where the plane test receives the plane offset d.
// Cubes and boxes are closed and every separation is strict, so touching in a
// single point counts as overlap. All arithmetic is IEEE single precision with
// no tolerance; the build forbids fused multiply-add, and each projection, radius
// and sum below is written in one fixed order so every caller gets the same bits.
// A NaN anywhere makes every test give 0. Defined inline here because the tree
// and the box call them for every cell of every descent.
#pragma once

#include "QELMathPointf.h"

#include <cmath>
#include <utility>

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

// Plain comparisons rather than fmin/fmax: they compile to single instructions.
inline float Min(float a, float b)
{
    return a < b ? a : b;
}

inline float Max(float a, float b)
{
    return a > b ? a : b;
}

inline float MinOf3(float a, float b, float c)
{
    return Min(Min(a, b), c);
}

inline float MaxOf3(float a, float b, float c)
{
    return Max(Max(a, b), c);
}

// Separation along (axis A) x e, for one cube in floats or for several in lanes. With
// (b, c) the two axes after A in cyclic order, the projection is e[c]*V[b] - e[b]*V[c].
// Only two vertices are projected: the third one coincides with one of them in exact
// arithmetic, and which two is part of the answer in floats. Max(pb, pa) equals
// pa < pb ? pb : pa, NaN included.
template <int A, class T>
inline auto EdgeAxisSeparation(const T edge[3], const T va[3], const T vb[3], T radius)
{
    constexpr int b = (A + 1) % 3;
    constexpr int c = (A + 2) % 3;
    const T pa = edge[c] * va[b] - edge[b] * va[c];
    const T pb = edge[c] * vb[b] - edge[b] * vb[c];
    return (Min(pa, pb) > radius) | (Max(pb, pa) < -radius);
}

// The radius adds the lower axis's term first (|ez|*hy + |ey|*hz for x), both as the
// published method writes them.
template <int A>
inline bool EdgeAxisSeparates(const float edge[3], const float va[3], const float vb[3],
                              const float halfExtents[3])
{
    constexpr int b = (A + 1) % 3;
    constexpr int c = (A + 2) % 3;
    constexpr int lo = b < c ? b : c;
    constexpr int hi = b < c ? c : b;
    const float radius =
        std::fabs(edge[hi]) * halfExtents[lo] + std::fabs(edge[lo]) * halfExtents[hi];
    return EdgeAxisSeparation<A>(edge, va, vb, radius) != 0;
}

// The triangle moved so that the box centre is the origin, with its edges
// e0 = V1 - V0, e1 = V2 - V1, e2 = V0 - V2. Edges come from the translated
// vertices, not from the originals, which would round differently.
struct CentredTriangle
{
    float v[3][3];
    float e[3][3];
};

inline void CentreTriangle(const float boxCentre[3], const float triangle[9], CentredTriangle& t)
{
    for (int k = 0; k < 3; ++k)
    {
        for (int a = 0; a < 3; ++a)
        {
            t.v[k][a] = triangle[3 * k + a] - boxCentre[a];
        }
    }
    for (int a = 0; a < 3; ++a)
    {
        t.e[0][a] = t.v[1][a] - t.v[0][a];
        t.e[1][a] = t.v[2][a] - t.v[1][a];
        t.e[2][a] = t.v[0][a] - t.v[2][a];
    }
}

inline bool FaceAxesSeparate(const CentredTriangle& t, const float halfExtents[3])
{
    for (int a = 0; a < 3; ++a)
    {
        const float lowest = MinOf3(t.v[0][a], t.v[1][a], t.v[2][a]);
        const float highest = MaxOf3(t.v[0][a], t.v[1][a], t.v[2][a]);
        if (lowest > halfExtents[a] || highest < -halfExtents[a])
        {
            return true;
        }
    }
    return false;
}

// The nine edge axes in the order every form tests them, edge by edge: the edge
// (e0, e1, e2), the box axis crossed with it, and the two vertices projected.
struct EdgeAxis
{
    int edge;
    int axis;
    int first;
    int second;
};

constexpr EdgeAxis kEdgeAxes[9] = {{0, 0, 0, 2}, {0, 1, 0, 2}, {0, 2, 1, 2},
                                   {1, 0, 0, 2}, {1, 1, 0, 2}, {1, 2, 0, 1},
                                   {2, 0, 0, 1}, {2, 1, 0, 1}, {2, 2, 1, 2}};

template <std::size_t... I>
inline bool EdgeAxesSeparate(const CentredTriangle& t, const float halfExtents[3],
                             std::index_sequence<I...>)
{
    return (EdgeAxisSeparates<kEdgeAxes[I].axis>(t.e[kEdgeAxes[I].edge], t.v[kEdgeAxes[I].first],
                                                 t.v[kEdgeAxes[I].second], halfExtents) ||
            ...);
}

inline bool EdgeAxesSeparate(const CentredTriangle& t, const float halfExtents[3])
{
    return EdgeAxesSeparate(t, halfExtents, std::make_index_sequence<9>());
}

// The triangle's own plane, with the unnormalised normal e0 x e1 and the
// offset d = -(n . V0).
inline int TrianglePlaneOverlap(const CentredTriangle& t, const float halfExtents[3])
{
    const auto& v = t.v;
    const auto& e = t.e;
    const float normal[3] = {e[0][1] * e[1][2] - e[0][2] * e[1][1],
                             e[0][2] * e[1][0] - e[0][0] * e[1][2],
                             e[0][0] * e[1][1] - e[0][1] * e[1][0]};
    const float d = -(normal[0] * v[0][0] + normal[1] * v[0][1] + normal[2] * v[0][2]);
    return PlaneBoxOverlap(normal, d, halfExtents);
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

// The separating axes form a pure conjunction, so their order changes only the
// cost. The face axes run first: in an octree descent most rejected children
// lie beside the triangle's bounds, and testing those three first roughly
// halves the cost of a miss (bench_geometry, EdgeAxesFirst against the default).
inline int TriangleBoxOverlap(const float boxCentre[3], const float halfExtents[3],
                              const float triangle[9])
{
    using namespace QELVizTriangleCubeDetail;
    CentredTriangle t;
    CentreTriangle(boxCentre, triangle, t);
    if (FaceAxesSeparate(t, halfExtents) || EdgeAxesSeparate(t, halfExtents))
    {
        return 0;
    }
    return TrianglePlaneOverlap(t, halfExtents);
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
