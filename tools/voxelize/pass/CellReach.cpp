// The walk keeps the tree's order of tests (QELVizVoxelTreeInsertion.cpp computes the
// same values four cubes at a time), so a triangle it finds no cell for is one the tree
// stored nowhere. Over a captured soup, threads take runs of consecutive triangles from
// a shared counter: a run's walks vary in cost with the model's density, so fixed
// shares per thread would leave some threads idle.
#include "pass/CellReach.h"

#include "QELRep.h"
#include "QELSupport.h"
#include "QELVizLanes.h"
#include "QELVizTriangleCube.h"
#include "QELVizVoxelGeometry.h"
#include "QELVizWidenedHalf.h"
#include "base/ParallelFor.h"
#include "pass/PartitionedPass.h"
#include "scene/TriangleCapture.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{

enum class Reach
{
    Fails,   // the cube's own test rejects the triangle
    Passes,  // it passes, and no finest cell below it is met
    Reached, // a finest cell is met
};

// The cube (center, halfSize) tested with testHalf: its own half, or the widened one of
// QELVizWidenedHalf.h when none of its siblings passed with theirs.
Reach Walk(const float v[9], const QELMathPointf& center, float halfSize, float testHalf, int depth,
           int nbLevels, bool tryInside, float unit)
{
    bool inside = false;
    if (tryInside && TriangleInsideCube(center, testHalf, v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                                        v[7], v[8]) != 0)
    {
        inside = true;
    }
    else if (TriangleCubeOverlap(center, testHalf, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                                 v[8]) == 0)
    {
        return Reach::Fails;
    }
    if (depth == nbLevels)
    {
        return Reach::Reached;
    }
    // The octant of the first vertex first: it nearly always leads down, so a triangle
    // costs about one cube test per level. The order changes only the cost. The widened
    // round runs only when no child passed with its own half, as in the tree.
    int first = 0;
    for (int a = 0; a < 3; ++a)
    {
        first |= (v[a] >= center[a] ? 1 : 0) << a;
    }
    const float childHalf = halfSize * 0.5f;
    const float halves[2] = {childHalf, QELVizWidenedHalf(childHalf, depth + 1, unit)};
    for (const float childTestHalf : halves)
    {
        bool passed = false;
        for (int j = 0; j < 8; ++j)
        {
            const int k = first ^ j;
            QELMathPointf childCenter;
            float childHalfSize = 0.0f;
            ComputeChildPosition(k, center, halfSize, childCenter, childHalfSize);
            const Reach reach = Walk(v, childCenter, childHalfSize, childTestHalf, depth + 1,
                                     nbLevels, inside, unit);
            if (reach == Reach::Reached)
            {
                return reach;
            }
            passed = passed || reach == Reach::Passes;
        }
        if (passed)
        {
            break;
        }
    }
    return Reach::Passes;
}

// Floats from 2^-37 up are multiples of 2^-60, and so are their sums and differences, rounded
// or not; the bound above keeps every product of two of them finite.
constexpr float kSmallestOnGrid = 0x1p-37f;
constexpr float kLargestOnGrid = 0x1p60f;

bool OnGrid(float x)
{
    const float magnitude = std::fabs(x);
    return x == 0.0f || (magnitude >= kSmallestOnGrid && magnitude <= kLargestOnGrid);
}

// A proof that the descent reaches the finest cell that holds the first vertex P0, or false
// when it cannot be had cheaply (the full walk then decides).
//
// Why it holds. Let c, h be a cube on the way (floats, as the descent places them), t the
// translated vertices fl(P - c), e the edges the overlap test computes from them, and S
// the largest extent of the triangle's bounds. Suppose |t0| <= h - m on every axis with
// m = 2^-19 (h + S) = 32 eps (h + S), eps = 2^-24. The face axes cannot separate: t0 lies
// in the bounds they test. An edge axis tests two of the vertices; its projection of one
// of them lies within the radius, and then neither of its strict comparisons holds. When
// that vertex is t0, |fl(e_c t0_b - e_b t0_c)| <= (1 + 2.01 eps)(|e_b| + |e_c|)(h - m),
// and the radius fl(|e_hi| h + |e_lo| h) >= (1 - 2.01 eps)(|e_b| + |e_c|) h. The two
// axes that project t1 and t2 only (edge e0 = fl(t1 - t0) with t1, edge e2 = fl(t0 - t2)
// with t2) use the edge that joins that vertex to t0: in reals t1 = t0 + (e0 + d) with
// |d| <= eps |e0| per axis, so the projection of t1 is that of t0 plus
// e_c d_b - e_b d_c, at most 4 eps (|e_b| + |e_c|)(h + S); with the rounding of the
// projection itself (|t1| <= (h + S)(1 + 3 eps)) the sum stays below m (|e_b| + |e_c|).
// None of these values leaves the normal range: the cubes' centres and halves and the
// clamped coordinates lie on the grid of 2^-60 (OnGrid, and a finest half of at least
// 2^-37), so every nonzero product is at least 2^-120. The plane test is run as it is. So
// where the triangle is not wholly inside (the inside test is the tree's first answer
// there), a cube whose t0 keeps the margin and whose plane test passes is accepted by the
// overlap test; if that holds from the root down to the finest cell, the tree stores the
// triangle there. The comparison below is stricter than m by the rounding of h - m.
//
// v holds the nine coordinates and three more floats, so that each vertex loads as lanes.
// The lanes do per axis what TriangleInsideCube, CentreTriangle's t0 and
// ComputeChildPosition do, with the same operations; the inside test is read off the
// bounds, which for finite coordinates is the same answer.
bool ReachesAlongFirstVertex(const float v[12], const QELMathPointf& rootCenter, float rootHalf,
                             int nbLevels)
{
    using namespace QELVizLanes;
    for (int i = 0; i < 9; ++i)
    {
        if (!OnGrid(v[i]))
        {
            return false;
        }
    }
    const Lanes p0 = Load(v);
    const Lanes p1 = Load(v + 3);
    const Lanes p2 = Load(v + 6);
    const Lanes low = Min(Min(p0, p1), p2);
    const Lanes high = Max(Max(p0, p1), p2);
    float extents[4];
    Store(extents, high - low);
    const float extent = std::max({extents[0], extents[1], extents[2]});

    const float root[4] = {rootCenter.x, rootCenter.y, rootCenter.z, 0.0f};
    Lanes center = Load(root);
    float h = rootHalf;
    bool inside = true; // the triangle lies wholly in the parent, so the inside test comes first
    for (int depth = 0;; ++depth)
    {
        const Lanes halfSize = Splat(h);
        inside =
            inside && (Bits((low >= center - halfSize) & (high <= center + halfSize)) & 7u) == 7u;
        if (!inside)
        {
            const Lanes bound = Splat(h - (h + extent) * 0x1p-18f);
            if ((Bits(Abs(p0 - center) <= bound) & 7u) != 7u)
            {
                return false;
            }
            float c[4];
            Store(c, center);
            const float halves[3] = {h, h, h};
            QELVizTriangleCubeDetail::CentredTriangle t;
            QELVizTriangleCubeDetail::CentreTriangle(c, v, t);
            if (QELVizTriangleCubeDetail::TrianglePlaneOverlap(t, halves) == 0)
            {
                return false;
            }
        }
        if (depth == nbLevels)
        {
            return true;
        }
        // ComputeChildPosition's child on P0's side: centre + half or centre + -half.
        const float half = h * 0.5f;
        center = center + Select(p0 >= center, Splat(half), Splat(-half));
        h = half;
    }
}

// ReachesAlongFirstVertex's conditions on the cubes: the root's centre and half on the grid,
// and a finest half of at least 2^-37 (the halves are powers of two apart, so all are).
bool CubesOnGrid(const QELMathPointf& rootCenter, float rootHalf, int nbLevels)
{
    return OnGrid(rootCenter.x) && OnGrid(rootCenter.y) && OnGrid(rootCenter.z) &&
           OnGrid(rootHalf) && nbLevels >= 0 && nbLevels < 64 &&
           std::ldexp(rootHalf, -nbLevels) >= kSmallestOnGrid;
}

// One run's root cube and clamp; read only, so every thread shares one.
struct CellWalk
{
    QELVizVoxelTree::FaceClamp clamp;
    QELMathPointf center;
    float halfSize;
    int nbLevels;
    bool cubesOnGrid;

    bool MissesEveryCell(const float vertices[9]) const
    {
        float v[12] = {};
        std::copy(vertices, vertices + 9, v);
        clamp.Apply(v);
        const float area = QELVizVoxelTree::FaceClamp::Area(v);
        if (!(area > 0.0f && std::isfinite(area)))
        {
            return false;
        }
        if (cubesOnGrid && ReachesAlongFirstVertex(v, center, halfSize, nbLevels))
        {
            return false;
        }
        return !ReachesFinestCellByWalk(v, center, halfSize, nbLevels);
    }
};

class WithoutCellCounter : public TriangleSink
{
public:
    explicit WithoutCellCounter(const CellWalk& walk) : _walk(walk) {}

    void Triangle(const float vertices[9], const float /*normal*/[3]) override
    {
        _count += _walk.MissesEveryCell(vertices) ? 1 : 0;
    }

    std::uint64_t Count() const { return _count; }

private:
    const CellWalk& _walk;
    std::uint64_t _count = 0;
};

std::uint64_t CountMisses(const CellWalk& walk, const TriangleSoup& soup, std::size_t begin,
                          std::size_t end)
{
    std::uint64_t missed = 0;
    for (std::size_t t = begin; t < end; ++t)
    {
        missed += walk.MissesEveryCell(&soup.vertices[9 * t]) ? 1 : 0;
    }
    return missed;
}

} // namespace

bool ReachesFinestCellByWalk(const float vertices[9], const QELMathPointf& center, float halfSize,
                             int nbLevels)
{
    return Walk(vertices, center, halfSize, halfSize, 0, nbLevels, true,
                QELVizRoundingUnit(center, halfSize)) == Reach::Reached;
}

bool ReachesFinestCell(const float vertices[9], const QELMathPointf& center, float halfSize,
                       int nbLevels)
{
    float v[12] = {};
    std::copy(vertices, vertices + 9, v);
    return ReachProvenAlongFirstVertex(v, center, halfSize, nbLevels) ||
           ReachesFinestCellByWalk(vertices, center, halfSize, nbLevels);
}

bool ReachProvenAlongFirstVertex(const float vertices[12], const QELMathPointf& center,
                                 float halfSize, int nbLevels)
{
    return CubesOnGrid(center, halfSize, nbLevels) &&
           ReachesAlongFirstVertex(vertices, center, halfSize, nbLevels);
}

bool CountTrianglesWithoutCell(QELRep& scene, const QELVizVoxelTree::FaceClamp& clamp,
                               const QELMathPointf& center, float halfSize, int nbLevels,
                               std::uint64_t& count)
{
    const CellWalk walk{clamp, center, halfSize, nbLevels, CubesOnGrid(center, halfSize, nbLevels)};
    WithoutCellCounter counter(walk);
    const QELSupport support(100, 100, nullptr);
    TriangleCapture capture(support, counter);
    scene.Draw(capture, 1);
    count = counter.Count();
    return capture.GetNbLostPushes() == 0;
}

bool CountTrianglesWithoutCell(const TriangleSoup& soup, const QELVizVoxelTree::FaceClamp& clamp,
                               const QELMathPointf& center, float halfSize, int nbLevels,
                               unsigned int workers, std::uint64_t& count)
{
    // Runs long enough that the shared counter is touched rarely, short enough that
    // the last ones even out the threads' finishing times.
    constexpr std::size_t kRun = 4096;
    const CellWalk walk{clamp, center, halfSize, nbLevels, CubesOnGrid(center, halfSize, nbLevels)};
    const std::size_t nbTriangles = soup.Size();
    std::atomic<std::uint64_t> missed{0};
    const bool counted = ParallelFor(
        (nbTriangles + kRun - 1) / kRun, workers,
        [&](std::size_t run)
        {
            missed += CountMisses(walk, soup, run * kRun, std::min(nbTriangles, (run + 1) * kRun));
            return true;
        });
    count = missed;
    return counted;
}
