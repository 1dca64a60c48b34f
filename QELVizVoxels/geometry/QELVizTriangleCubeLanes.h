// The edge and plane half of TriangleBoxOverlap (QELVizTriangleCube.h) on several cubes
// of one half side at once: four in the lanes of QELVizLanes.h, or eight in any lane type
// with the same operators (the run-time AVX2 path). Every lane computes the
// scalar test's very values: the same projections from the same table of edge axes,
// the same radii (each |e|*h term computed once per edge) and the same strict
// comparisons. The face axes are left to the caller, which decides them for whole
// sides of a node from the triangle's bounds.
#pragma once

#include "QELVizLanes.h"
#include "QELVizTriangleCube.h"

#include <utility>

namespace QELVizTriangleCubeLanes
{
// EdgeAxisSeparates on all lanes; edgeRadius[a] is |edge[a]| * h, so the radius's two
// terms are the scalar form's. L is the lane type; its operators are found with it.
template <int A, class L>
inline auto EdgeAxisSeparates(const L edge[3], const L edgeRadius[3], const L va[3], const L vb[3])
{
    constexpr int lo = (A + 1) % 3 < (A + 2) % 3 ? (A + 1) % 3 : (A + 2) % 3;
    constexpr int hi = 3 - A - lo;
    return QELVizTriangleCubeDetail::EdgeAxisSeparation<A>(edge, va, vb,
                                                           edgeRadius[hi] + edgeRadius[lo]);
}

// The three edge axes of edge E, taken from the shared table.
template <int E, class L, std::size_t... J>
inline auto EdgeSeparates(const L edge[3], const L edgeRadius[3], const L v[3][3],
                          std::index_sequence<J...>)
{
    using QELVizTriangleCubeDetail::kEdgeAxes;
    constexpr std::size_t row = 3 * static_cast<std::size_t>(E);
    static_assert(((kEdgeAxes[row + J].edge == E) && ...), "the table runs edge by edge");
    return (EdgeAxisSeparates<kEdgeAxes[row + J].axis>(
                edge, edgeRadius, v[kEdgeAxes[row + J].first], v[kEdgeAxes[row + J].second]) |
            ...);
}

template <int E, class L>
inline auto EdgeSeparates(const L edge[3], const L edgeRadius[3], const L v[3][3])
{
    return EdgeSeparates<E>(edge, edgeRadius, v, std::make_index_sequence<3>());
}

// Bit k is set when cube k (half side h, centre (center[0][k], center[1][k],
// center[2][k])) passes the nine edge axes and the plane test of the triangle whose
// coordinates P0.x ... P2.z each fill all lanes. The tests form a conjunction, so
// running them all without early exits changes only the cost.
template <class L>
inline unsigned int EdgeAndPlaneBits(const L coordinates[9], const L center[3], L h)
{
    L v[3][3];
    for (int vertex = 0; vertex < 3; ++vertex)
    {
        for (int a = 0; a < 3; ++a)
        {
            v[vertex][a] = coordinates[3 * vertex + a] - center[a];
        }
    }

    // Edge by edge (e0 = V1 - V0, e1 = V2 - V1, e2 = V0 - V2), so that few values are live
    // at a time.
    L e0[3];
    L e1[3];
    L e2[3];
    L r[3];
    for (int a = 0; a < 3; ++a)
    {
        e0[a] = v[1][a] - v[0][a];
        r[a] = Abs(e0[a]) * h;
    }
    auto separated = EdgeSeparates<0>(e0, r, v);
    for (int a = 0; a < 3; ++a)
    {
        e1[a] = v[2][a] - v[1][a];
        r[a] = Abs(e1[a]) * h;
    }
    separated = separated | EdgeSeparates<1>(e1, r, v);

    // PlaneBoxOverlap with n = e0 x e1 and d = -(n . V0). Its corner terms n_q * (-+h) are
    // -|n_q| h at the lowest corner and +|n_q| h at the highest (up to the sign of a zero,
    // which no sum below can turn into a different comparison), so with S their sum the
    // lowest value is -(S + n . V0) and the highest S - n . V0, rounded as the scalar test.
    const L normal[3] = {e0[1] * e1[2] - e0[2] * e1[1], e0[2] * e1[0] - e0[0] * e1[2],
                         e0[0] * e1[1] - e0[1] * e1[0]};
    const L dot = normal[0] * v[0][0] + normal[1] * v[0][1] + normal[2] * v[0][2];
    const L spread = Abs(normal[0]) * h + Abs(normal[1]) * h + Abs(normal[2]) * h;
    const L zero{};
    separated = separated | (spread + dot < zero);
    const auto highestReaches = spread - dot >= zero;

    for (int a = 0; a < 3; ++a)
    {
        e2[a] = v[0][a] - v[2][a];
        r[a] = Abs(e2[a]) * h;
    }
    separated = separated | EdgeSeparates<2>(e2, r, v);
    return Bits(AndNot(separated, highestReaches));
}
} // namespace QELVizTriangleCubeLanes
