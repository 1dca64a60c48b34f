// The walk keeps the tree's order of tests (QELVizVoxelTreeInsertion.cpp computes the
// same values four cubes at a time), so a triangle it finds no cell for is one the tree
// stored nowhere.
#include "CellReach.h"

#include "QELRep.h"
#include "QELSupport.h"
#include "QELVizTriangleCube.h"
#include "QELVizVoxelGeometry.h"
#include "TriangleCapture.h"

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

class WithoutCellCounter : public TriangleSink
{
public:
    WithoutCellCounter(const QELVizVoxelTree::FaceClamp& clamp, const QELMathPointf& center,
                       float halfSize, int nbLevels)
        : _clamp(clamp), _center(center), _halfSize(halfSize), _nbLevels(nbLevels)
    {
    }

    void Triangle(const float vertices[9], const float /*normal*/[3]) override
    {
        float v[9];
        for (int i = 0; i < 9; ++i)
        {
            v[i] = vertices[i];
        }
        _clamp.Apply(v);
        const float area = QELVizVoxelTree::FaceClamp::Area(v);
        if (area > 0.0f && std::isfinite(area) &&
            !ReachesFinestCell(v, _center, _halfSize, _nbLevels))
        {
            ++_count;
        }
    }

    std::uint64_t Count() const { return _count; }

private:
    const QELVizVoxelTree::FaceClamp& _clamp;
    QELMathPointf _center;
    float _halfSize;
    int _nbLevels;
    std::uint64_t _count = 0;
};

} // namespace

bool ReachesFinestCell(const float vertices[9], const QELMathPointf& center, float halfSize,
                       int nbLevels)
{
    return Reaches(vertices, center, halfSize, 0, nbLevels, true);
}

std::uint64_t CountTrianglesWithoutCell(QELRep& scene, const QELVizVoxelTree::FaceClamp& clamp,
                                        const QELMathPointf& center, float halfSize, int nbLevels)
{
    WithoutCellCounter counter(clamp, center, halfSize, nbLevels);
    const QELSupport support(100, 100, nullptr);
    TriangleCapture capture(support, counter);
    scene.Draw(capture, 1);
    return counter.Count();
}
