// The walk keeps the tree's order of tests (QELVizVoxelTreeInsertion.cpp computes the
// same values four cubes at a time), so a triangle it finds no cell for is one the tree
// stored nowhere. Over a captured soup, threads take runs of consecutive triangles from
// a shared counter: a run's walks vary in cost with the model's density, so fixed
// shares per thread would leave some threads idle.
#include "CellReach.h"

#include "ParallelFor.h"
#include "PartitionedPass.h"
#include "QELRep.h"
#include "QELSupport.h"
#include "QELVizTriangleCube.h"
#include "QELVizVoxelGeometry.h"
#include "TriangleCapture.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{

bool Reaches(const float v[9], const QELMathPointf& center, float halfSize, int depth, int nbLevels,
             bool tryInside)
{
    bool inside = false;
    if (tryInside && TriangleInsideCube(center, halfSize, v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                                        v[7], v[8]) != 0)
    {
        inside = true;
    }
    else if (TriangleCubeOverlap(center, halfSize, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                                 v[8]) == 0)
    {
        return false;
    }
    if (depth == nbLevels)
    {
        return true;
    }
    // The octant of the first vertex first: it nearly always leads down, so a triangle
    // costs about one cube test per level. The order changes only the cost.
    int first = 0;
    for (int a = 0; a < 3; ++a)
    {
        first |= (v[a] >= center[a] ? 1 : 0) << a;
    }
    for (int j = 0; j < 8; ++j)
    {
        const int k = first ^ j;
        QELMathPointf childCenter;
        float childHalfSize = 0.0f;
        ComputeChildPosition(k, center, halfSize, childCenter, childHalfSize);
        if (Reaches(v, childCenter, childHalfSize, depth + 1, nbLevels, inside))
        {
            return true;
        }
    }
    return false;
}

// One run's root cube and clamp; read only, so every thread shares one.
struct CellWalk
{
    QELVizVoxelTree::FaceClamp clamp;
    QELMathPointf center;
    float halfSize;
    int nbLevels;

    bool MissesEveryCell(const float vertices[9]) const
    {
        float v[9];
        std::copy(vertices, vertices + 9, v);
        clamp.Apply(v);
        const float area = QELVizVoxelTree::FaceClamp::Area(v);
        return area > 0.0f && std::isfinite(area) &&
               !ReachesFinestCell(v, center, halfSize, nbLevels);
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

bool ReachesFinestCell(const float vertices[9], const QELMathPointf& center, float halfSize,
                       int nbLevels)
{
    return Reaches(vertices, center, halfSize, 0, nbLevels, true);
}

bool CountTrianglesWithoutCell(QELRep& scene, const QELVizVoxelTree::FaceClamp& clamp,
                               const QELMathPointf& center, float halfSize, int nbLevels,
                               std::uint64_t& count)
{
    const CellWalk walk{clamp, center, halfSize, nbLevels};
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
    const CellWalk walk{clamp, center, halfSize, nbLevels};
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
