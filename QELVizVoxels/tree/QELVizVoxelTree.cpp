// QELVizVoxelTree sizing and triangle insertion: the root cube from the box's minimum
// corner, the level count by halving the largest extent, and the depth-first descent
// that creates every cube a triangle touches, octants in ascending order.
// Cube tests are those of QELVizTriangleCube.h, inside test first while the triangle is
// wholly inside the parent. Cheap per-axis rejections run first but only ever skip
// cubes that those tests reject, so the tree's bits do not depend on them.
// Indices of a depth follow creation order; node p of depth d is record d's slot p.
#include "QELVizVoxelTree.h"

#include "QELVizTriangleCube.h"
#include "QELVizVoxelGeometry.h"
#include "QELVizVoxelTreeLevel.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

float QELVizVoxelTree::_sizeInMM = 10.0f;

namespace
{
constexpr int kNoChild = -1;

// One triangle on its way down, with the values that stay the same in every cube.
struct Insertion
{
    QELVizVoxelTreeLevel* levels;
    int nbLevels;
    float vertices[9];
    float normal[3];
    float area;
    float low[3];  // per axis, the smallest vertex coordinate
    float high[3]; // and the largest
    bool outOfMemory;
};

void ComputeBounds(Insertion& t)
{
    for (int a = 0; a < 3; ++a)
    {
        t.low[a] =
            QELVizTriangleCubeDetail::MinOf3(t.vertices[a], t.vertices[3 + a], t.vertices[6 + a]);
        t.high[a] =
            QELVizTriangleCubeDetail::MaxOf3(t.vertices[a], t.vertices[3 + a], t.vertices[6 + a]);
    }
}

int InsideCube(const Insertion& t, const QELMathPointf& center, float half)
{
    const float* v = t.vertices;
    return TriangleInsideCube(center, half, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}

int OverlapsCube(const Insertion& t, const QELMathPointf& center, float half)
{
    const float* v = t.vertices;
    return TriangleCubeOverlap(center, half, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}

// The box face axis of the overlap test on one axis, from the triangle's bounds:
// rounding is monotonic, so fl(low - c) is the smallest of the translated
// coordinates, fl(high - c) the largest, and the answer is the test's own.
bool FaceAxisSeparates(const Insertion& t, int axis, float center, float half)
{
    return t.low[axis] - center > half || t.high[axis] - center < -half;
}

// Node p of `depth` (p from record depth - 1's cursor) passed its cube test; `inside`
// tells whether the triangle lies wholly in it. Weighs the node, then tests the eight
// octants and creates, and descends into, each one that the triangle reaches.
void Refine(Insertion& t, const QELMathPointf& center, float half, int depth, int inside)
{
    QELVizVoxelTreeLevel& record = t.levels[depth];
    const std::size_t p = depth == 0 ? 0u : t.levels[depth - 1]._current;
    if (!QELVizReserveLevel(record, p + 1u))
    {
        t.outOfMemory = true;
        return;
    }

    // Strictly heavier only: the first of equal areas stays, and a NaN never wins.
    if (t.area > record._weights[p])
    {
        std::memcpy(record._normals + 3 * p, t.normal, sizeof(t.normal));
        record._weights[p] = t.area;
    }

    // Child centres per axis and side (bit clear, bit set), computed as
    // ComputeChildPosition does, and which sides the triangle's bounds miss.
    const float childHalf = half * 0.5f;
    float sideCenter[3][2];
    bool sideMissed[3][2];
    for (int a = 0; a < 3; ++a)
    {
        sideCenter[a][0] = center[a] + -childHalf;
        sideCenter[a][1] = center[a] + childHalf;
        for (int s = 0; s < 2; ++s)
        {
            sideMissed[a][s] = FaceAxisSeparates(t, a, sideCenter[a][s], childHalf);
        }
    }

    const bool childrenAreLeaves = depth + 1 >= t.nbLevels;
    for (int k = 0; k < 8; ++k)
    {
        const int sx = k & 1;
        const int sy = (k >> 1) & 1;
        const int sz = (k >> 2) & 1;
        const QELMathPointf childCenter(sideCenter[0][sx], sideCenter[1][sy], sideCenter[2][sz]);

        // The inside test may accept a cube whose face axis rejects it (the two
        // round differently on a face), so it is asked first, as the descent asks it.
        int childInside = 0;
        if (inside != 0 && InsideCube(t, childCenter, childHalf) != 0)
        {
            childInside = 1;
        }
        else if (sideMissed[0][sx] || sideMissed[1][sy] || sideMissed[2][sz] ||
                 OverlapsCube(t, childCenter, childHalf) == 0)
        {
            continue;
        }

        const std::size_t entrySlot = 8 * p + static_cast<std::size_t>(k);
        const int entry = record._children[entrySlot];
        if (entry == kNoChild && record._nbBoxes >= kQELVizMaxNodesPerDepth)
        {
            t.outOfMemory = true;
            return;
        }
        const unsigned int child =
            entry != kNoChild ? static_cast<unsigned int>(entry) : record._nbBoxes;
        // The child's own descent only writes deeper records, so `child` stays its index.
        record._current = child;
        if (!childrenAreLeaves)
        {
            Refine(t, childCenter, childHalf, depth + 1, childInside);
        }
        if (entry == kNoChild)
        {
            record._children[entrySlot] = static_cast<int>(child);
            ++record._nbBoxes;
        }
        if (t.outOfMemory)
        {
            return;
        }
    }
}

// Floats in the order of their values, as unsigned keys, for the face-clamp search.
std::uint32_t OrderedKey(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

float FromOrderedKey(std::uint32_t key)
{
    const std::uint32_t bits = (key & 0x80000000u) != 0 ? key & 0x7FFFFFFFu : ~key;
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Whether x lies in the extreme cube of every depth 0 ... n on one side of one axis,
// both as its bounds round (c - h <= x) and as the cube tests round (x - c >= -h).
// The chain steps the way ComputeChildPosition does.
bool InAllExtremeCubes(float x, float rootCenter, float rootHalf, int nbLevels, bool highSide)
{
    float c = rootCenter;
    float h = rootHalf;
    for (int d = 0; d <= nbLevels; ++d)
    {
        if (d > 0)
        {
            h = h * 0.5f;
            c = highSide ? c + h : c + -h;
        }
        const bool inside = highSide ? (x <= c + h && x - c <= h) : (c - h <= x && x - c >= -h);
        if (!inside)
        {
            return false;
        }
    }
    return true;
}
} // namespace

QELVizVoxelTree::QELVizVoxelTree(QELMathPointf& min, QELMathPointf& max, int /*unused*/)
    : _levels(nullptr), _nbLevels(0), _sizeLimit(_sizeInMM), _halfSize(0.0f), _boxMin(min),
      _boxMax(max), _clampAxis{false, false, false}, _outOfMemory(false)
{
    float extent = max.x - min.x;
    if (max.y - min.y > extent)
    {
        extent = max.y - min.y;
    }
    if (max.z - min.z > extent)
    {
        extent = max.z - min.z;
    }
    _halfSize = extent * 0.5f;
    _center = QELMathPointf(min.x + _halfSize, min.y + _halfSize, min.z + _halfSize);

    // An infinite extent would never halve below the limit; it gets no levels, as NaN does.
    if (extent > _sizeLimit && std::isfinite(extent))
    {
        do
        {
            extent = extent * 0.5f;
            ++_nbLevels;
        } while (extent > _sizeLimit);
    }
    if (_nbLevels == 0)
    {
        return;
    }

    _levels = new (std::nothrow) QELVizVoxelTreeLevel[static_cast<std::size_t>(_nbLevels)]();
    if (_levels == nullptr)
    {
        _outOfMemory = true;
        return;
    }
    for (int d = 0; d < _nbLevels; ++d)
    {
        if (!QELVizReserveLevel(_levels[d], 1))
        {
            _outOfMemory = true;
            return;
        }
    }
    ComputeFaceClamp(min, max);
}

QELVizVoxelTree::~QELVizVoxelTree()
{
    if (_levels != nullptr)
    {
        for (int d = 0; d < _nbLevels; ++d)
        {
            QELVizReleaseLevel(_levels[d]);
        }
    }
    delete[] _levels;
}

// The root cube's centre min + half often rounds, so its low face, and the low faces
// of its extreme children at every depth, can lie an ulp inside the box; a model face
// in the plane of the box's face then reaches no cube. Per axis, the nearest
// coordinates that every extreme cube contains: L from min upward, U from max down.
void QELVizVoxelTree::ComputeFaceClamp(const QELMathPointf& min, const QELMathPointf& max)
{
    for (int a = 0; a < 3; ++a)
    {
        _clampAxis[a] = false;
        if (!(min[a] <= max[a]) || !std::isfinite(min[a]) || !std::isfinite(max[a]))
        {
            continue;
        }
        const std::uint32_t lowKey = OrderedKey(min[a]);
        const std::uint32_t highKey = OrderedKey(max[a]);

        // Both conditions are monotonic in x, so the boundary is found by bisection
        // over the floats between min and max.
        auto inLow = [&](std::uint32_t key)
        { return InAllExtremeCubes(FromOrderedKey(key), _center[a], _halfSize, _nbLevels, false); };
        auto inHigh = [&](std::uint32_t key)
        { return InAllExtremeCubes(FromOrderedKey(key), _center[a], _halfSize, _nbLevels, true); };
        if (!inLow(highKey) || !inHigh(lowKey))
        {
            continue;
        }
        std::uint32_t first = lowKey; // smallest key in the low chain's cubes
        std::uint32_t bound = highKey;
        while (first < bound)
        {
            const std::uint32_t mid = first + (bound - first) / 2;
            if (inLow(mid))
            {
                bound = mid;
            }
            else
            {
                first = mid + 1;
            }
        }
        std::uint32_t last = highKey; // largest key in the high chain's cubes
        std::uint32_t floor = lowKey;
        while (floor < last)
        {
            const std::uint32_t mid = last - (last - floor) / 2;
            if (inHigh(mid))
            {
                floor = mid;
            }
            else
            {
                last = mid - 1;
            }
        }
        _clampLow[a] = FromOrderedKey(first);
        _clampHigh[a] = FromOrderedKey(last);
        _clampAxis[a] = !(_clampLow[a] > _clampHigh[a]);
    }
}

// Moves coordinates lying between a box face and the clamp value onto the clamp
// value; coordinates outside the box are left alone.
void QELVizVoxelTree::ClampToRootFaces(float vertices[9]) const
{
    for (int a = 0; a < 3; ++a)
    {
        if (!_clampAxis[a])
        {
            continue;
        }
        for (int k = 0; k < 3; ++k)
        {
            float& v = vertices[3 * k + a];
            if (_boxMin[a] <= v && v < _clampLow[a])
            {
                v = _clampLow[a];
            }
            else if (_clampHigh[a] < v && v <= _boxMax[a])
            {
                v = _clampHigh[a];
            }
        }
    }
}

void QELVizVoxelTree::AddTriangle(float x0, float y0, float z0, float x1, float y1, float z1,
                                  float x2, float y2, float z2, float nx, float ny, float nz,
                                  const QELGraphicAttributeSet& /*attributes*/)
{
    if (_outOfMemory)
    {
        return;
    }
    float v[9] = {x0, y0, z0, x1, y1, z1, x2, y2, z2};
    ClampToRootFaces(v);

    const float e1[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]};
    const float e2[3] = {v[6] - v[0], v[7] - v[1], v[8] - v[2]};
    const float cx = e1[1] * e2[2] - e1[2] * e2[1];
    const float cy = e1[2] * e2[0] - e1[0] * e2[2];
    const float cz = e1[0] * e2[1] - e1[1] * e2[0];
    const float area = 0.5f * std::sqrt(cy * cy + cx * cx + cz * cz);

    static_cast<void>(RecursiveAdd(_center, _halfSize, 0, v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                                   v[7], v[8], nx, ny, nz, area, 1));
}

int QELVizVoxelTree::RecursiveAdd(const QELMathPointf& center, float halfSize, int depth, float x0,
                                  float y0, float z0, float x1, float y1, float z1, float x2,
                                  float y2, float z2, float nx, float ny, float nz, float area,
                                  int inside)
{
    Insertion t = {_levels, _nbLevels, {x0, y0, z0, x1, y1, z1, x2, y2, z2}, {nx, ny, nz}, area, {},
                   {},      false};
    ComputeBounds(t);

    int childInside = 0;
    if (inside != 0 && InsideCube(t, center, halfSize) != 0)
    {
        childInside = 1;
    }
    else if (OverlapsCube(t, center, halfSize) == 0)
    {
        return 0;
    }
    if (depth >= _nbLevels || _outOfMemory)
    {
        return 1;
    }
    Refine(t, center, halfSize, depth, childInside);
    if (t.outOfMemory)
    {
        _outOfMemory = true;
    }
    return 1;
}

unsigned int QELVizVoxelTree::GetNbBoxes(unsigned int level)
{
    if (_levels == nullptr || level >= static_cast<unsigned int>(_nbLevels))
    {
        return 0;
    }
    return _levels[level]._nbBoxes;
}

unsigned int QELVizVoxelTree::GetNbLevels()
{
    return static_cast<unsigned int>(_nbLevels);
}

float QELVizVoxelTree::GetSizeInMM()
{
    return _sizeInMM;
}

void QELVizVoxelTree::SetSizeInMM(float size)
{
    // Zero, negative, NaN or infinite limits would make the sizing loop run forever
    // or build nonsense.
    if (size > 0.0f && std::isfinite(size))
    {
        _sizeInMM = size;
    }
}

std::size_t QELVizVoxelTree::GetTableBytes() const
{
    if (_levels == nullptr)
    {
        return 0;
    }
    std::size_t bytes = static_cast<std::size_t>(_nbLevels) * sizeof(QELVizVoxelTreeLevel);
    for (int d = 0; d < _nbLevels; ++d)
    {
        bytes += static_cast<std::size_t>(_levels[d]._capacity) * kQELVizLevelSlotBytes;
    }
    return bytes;
}
