// QELVizVoxelTree sizing and triangle insertion: the root cube from the box's minimum
// corner, the level count by halving the largest extent, and the depth-first descent
// that creates every cube a triangle touches, octants in ascending order.
// Cube tests are those of QELVizTriangleCube.h, inside test first while the triangle is
// wholly inside the parent. A node tests its eight octants together: per-axis answers
// from the triangle's bounds, then the edge and plane axes four octants at a time in
// vector lanes; both compute those tests' very values, so no result bit depends on it.
// Indices of a depth follow creation order; node p of depth d is record d's slot p.
#include "QELVizVoxelTree.h"

#include "QELVizTriangleCube.h"
#include "QELVizVoxelGeometry.h"
#include "QELVizVoxelTreeLevel.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

float QELVizVoxelTree::_sizeInMM = 10.0f;

namespace
{
constexpr int kNoChild = -1;

// Four floats side by side, and the matching comparison results (-1 true, 0 false). The
// compiler's vector extension maps each operation onto the baseline x86-64 vector unit
// lane by lane, with IEEE single-precision results identical to the scalar ones.
typedef float Lanes __attribute__((vector_size(16)));
typedef int LaneMask __attribute__((vector_size(16)));

Lanes Splat(float value)
{
    return Lanes{value, value, value, value};
}

Lanes Abs(Lanes value)
{
    LaneMask bits;
    std::memcpy(&bits, &value, sizeof(bits));
    bits &= LaneMask{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    Lanes result;
    std::memcpy(&result, &bits, sizeof(result));
    return result;
}

// Lanes hold -1 or 0: bit k of the result is lane k (the sign bit of lane k).
unsigned int LaneBits(LaneMask mask)
{
#if defined(__SSE__)
    __m128 bits;
    std::memcpy(&bits, &mask, sizeof(bits));
    return static_cast<unsigned int>(_mm_movemask_ps(bits));
#else
    return static_cast<unsigned int>((mask[0] & 1) | (mask[1] & 2) | (mask[2] & 4) | (mask[3] & 8));
#endif
}

// One triangle on its way down, with the values that stay the same in every cube.
struct Insertion
{
    QELVizVoxelTreeLevel* levels;
    int nbLevels;
    float vertices[9];
    float normal[3];
    float area;
    Lanes low;  // x, y, z: the smallest vertex coordinate per axis; lane 3 unused
    Lanes high; // and the largest
    bool outOfMemory;
};

void ComputeBounds(Insertion& t)
{
    t.low = Splat(0.0f);
    t.high = Splat(0.0f);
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

// Octant masks from per-axis side bits: bit a of `sides` stands for the low side (bit a
// of the octant clear) of axis a, bit 3 + a for its high side. kOctantsOnAllSides keeps
// the octants whose side is marked on every axis, kOctantsOnAnySide those with one.
struct OctantTables
{
    unsigned char onAll[64];
    unsigned char onAny[64];
};

constexpr OctantTables MakeOctantTables()
{
    OctantTables tables = {};
    for (unsigned int sides = 0; sides < 64; ++sides)
    {
        unsigned int all = 0;
        unsigned int any = 0;
        for (unsigned int k = 0; k < 8; ++k)
        {
            unsigned int marked = 0;
            for (unsigned int a = 0; a < 3; ++a)
            {
                const unsigned int bit = ((k >> a) & 1u) != 0 ? 3 + a : a;
                marked += (sides >> bit) & 1u;
            }
            all |= (marked == 3 ? 1u : 0u) << k;
            any |= (marked > 0 ? 1u : 0u) << k;
        }
        tables.onAll[sides] = static_cast<unsigned char>(all);
        tables.onAny[sides] = static_cast<unsigned char>(any);
    }
    return tables;
}

constexpr OctantTables kOctantTables = MakeOctantTables();

// EdgeAxisSeparates of QELVizTriangleCube.h, on all lanes: the same projection, radius and
// strict comparisons, term by term, so each lane computes that function's very values.
template <int A>
LaneMask EdgeAxisSeparates(const Lanes edge[3], const Lanes va[3], const Lanes vb[3], Lanes half)
{
    constexpr int b = (A + 1) % 3;
    constexpr int c = (A + 2) % 3;
    constexpr int lo = b < c ? b : c;
    constexpr int hi = b < c ? c : b;
    const Lanes pa = edge[c] * va[b] - edge[b] * va[c];
    const Lanes pb = edge[c] * vb[b] - edge[b] * vb[c];
    const Lanes radius = Abs(edge[hi]) * half + Abs(edge[lo]) * half;
    const LaneMask aBelowB = pa < pb;
    const Lanes pMin = aBelowB ? pa : pb;
    const Lanes pMax = aBelowB ? pb : pa;
    return (pMin > radius) | (pMax < -radius);
}

// The nine edge axes and the plane test of TriangleBoxOverlap for four cubes of half side
// `half`, lane k centred at (center[0][k], center[1][k], center[2][k]). The thirteen tests
// form a conjunction, so running them all without the early exits changes only the cost.
// Bit k is set when cube k passes both.
unsigned int EdgeAndPlaneBits(const Insertion& t, const Lanes center[3], float half)
{
    const Lanes h = Splat(half);
    Lanes v[3][3];
    for (int vertex = 0; vertex < 3; ++vertex)
    {
        for (int a = 0; a < 3; ++a)
        {
            v[vertex][a] = Splat(t.vertices[3 * vertex + a]) - center[a];
        }
    }
    Lanes e[3][3];
    for (int a = 0; a < 3; ++a)
    {
        e[0][a] = v[1][a] - v[0][a];
        e[1][a] = v[2][a] - v[1][a];
        e[2][a] = v[0][a] - v[2][a];
    }
    const LaneMask separated =
        EdgeAxisSeparates<0>(e[0], v[0], v[2], h) | EdgeAxisSeparates<1>(e[0], v[0], v[2], h) |
        EdgeAxisSeparates<2>(e[0], v[1], v[2], h) | EdgeAxisSeparates<0>(e[1], v[0], v[2], h) |
        EdgeAxisSeparates<1>(e[1], v[0], v[2], h) | EdgeAxisSeparates<2>(e[1], v[0], v[1], h) |
        EdgeAxisSeparates<0>(e[2], v[0], v[1], h) | EdgeAxisSeparates<1>(e[2], v[0], v[1], h) |
        EdgeAxisSeparates<2>(e[2], v[1], v[2], h);

    // PlaneBoxOverlap with the unnormalised normal e0 x e1 and d = -(n . V0).
    const Lanes normal[3] = {e[0][1] * e[1][2] - e[0][2] * e[1][1],
                             e[0][2] * e[1][0] - e[0][0] * e[1][2],
                             e[0][0] * e[1][1] - e[0][1] * e[1][0]};
    const Lanes d = -(normal[0] * v[0][0] + normal[1] * v[0][1] + normal[2] * v[0][2]);
    Lanes cornerMin[3];
    Lanes cornerMax[3];
    const Lanes zero = Splat(0.0f);
    for (int q = 0; q < 3; ++q)
    {
        const LaneMask positive = normal[q] > zero;
        cornerMin[q] = positive ? -h : h;
        cornerMax[q] = positive ? h : -h;
    }
    const Lanes lowest =
        normal[0] * cornerMin[0] + normal[1] * cornerMin[1] + normal[2] * cornerMin[2] + d;
    const Lanes highest =
        normal[0] * cornerMax[0] + normal[1] * cornerMax[1] + normal[2] * cornerMax[2] + d;
    return LaneBits(~separated & ~(lowest > zero) & (highest >= zero));
}

// The octants among `candidates` that pass the edge and plane tests, four per batch.
unsigned int OverlappingOctants(const Insertion& t, const Lanes sideCenter[2],
                                unsigned int candidates, float half)
{
    unsigned int overlapping = 0;
    while (candidates != 0)
    {
        int octants[4];
        int filled = 0;
        for (; candidates != 0 && filled < 4; candidates &= candidates - 1)
        {
            octants[filled++] = __builtin_ctz(candidates);
        }
        float laneCenter[3][4];
        for (int lane = 0; lane < 4; ++lane)
        {
            // Spare lanes repeat the last octant; their answers are not read.
            const int k = octants[lane < filled ? lane : filled - 1];
            for (int a = 0; a < 3; ++a)
            {
                laneCenter[a][lane] = sideCenter[(k >> a) & 1][a];
            }
        }
        Lanes center[3];
        std::memcpy(center, laneCenter, sizeof(center));
        const unsigned int bits = EdgeAndPlaneBits(t, center, half);
        for (int lane = 0; lane < filled; ++lane)
        {
            overlapping |= ((bits >> lane) & 1u) << octants[lane];
        }
    }
    return overlapping;
}

// Node p of `depth` (p from record depth - 1's cursor) passed its cube test; `inside`
// tells whether the triangle lies wholly in it. Weighs the node, then tests the eight
// octants and creates, and descends into, each one that the triangle reaches. A node
// with a single child to visit hands over to it in place: small triangles go down most
// levels that way, without a call per level.
void Refine(Insertion& t, QELMathPointf center, float half, int depth, int inside)
{
    for (;;)
    {
        QELVizVoxelTreeLevel& record = t.levels[depth];
        const std::size_t p = depth == 0 ? 0u : t.levels[depth - 1]._current;
        if (p >= record._capacity && !QELVizReserveLevel(record, p + 1u))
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

        // Phase 1, per axis and side (0: octant bit clear, 1: set): the child centre as
        // ComputeChildPosition places it, and from the triangle's bounds whether the face
        // axis rejects that side and whether the side's extent contains the triangle.
        // Rounding is monotonic, so fl(low - c) is the smallest translated coordinate and
        // fl(high - c) the largest: these are the two tests' own answers per axis. (A NaN
        // coordinate never gets this far: it fails the plane test at the root.)
        const float childHalf = half * 0.5f;
        const Lanes h = Splat(childHalf);
        const Lanes c = {center.x, center.y, center.z, 0.0f};
        const Lanes sideCenter[2] = {c + -h, c + h};
        unsigned int missedSides = 0;
        unsigned int containingSides = 0;
        for (int s = 0; s < 2; ++s)
        {
            const LaneMask missed = (t.low - sideCenter[s] > h) | (t.high - sideCenter[s] < -h);
            const LaneMask contains = (t.low >= sideCenter[s] - h) & (t.high <= sideCenter[s] + h);
            missedSides |= (LaneBits(missed) & 7u) << (3 * s);
            containingSides |= (LaneBits(contains) & 7u) << (3 * s);
        }

        // Phase 2, as octant masks: the inside test first while it is still tried (it may
        // accept a cube that the face axis rejects, the two round differently on a face),
        // then the overlap test, whose edge and plane part runs only where still needed.
        const unsigned int insideMask = inside != 0 ? kOctantTables.onAll[containingSides] : 0u;
        const unsigned int candidates = ~(kOctantTables.onAny[missedSides] | insideMask) & 0xFFu;
        unsigned int reached = insideMask;
        if (candidates != 0)
        {
            reached |= OverlappingOctants(t, sideCenter, candidates, childHalf);
        }

        // Phase 3: create and descend, octants ascending. Creating a child before its own
        // descent gives it the same index: that descent only writes deeper records.
        const bool childrenAreLeaves = depth + 1 >= t.nbLevels;
        const bool handOver = !childrenAreLeaves && (reached & (reached - 1)) == 0 && reached != 0;
        for (; reached != 0; reached &= reached - 1)
        {
            const int k = __builtin_ctz(reached);
            const std::size_t entrySlot = 8 * p + static_cast<std::size_t>(k);
            const int entry = record._children[entrySlot];
            if (entry == kNoChild && record._nbBoxes >= kQELVizMaxNodesPerDepth)
            {
                t.outOfMemory = true;
                return;
            }
            const unsigned int child =
                entry != kNoChild ? static_cast<unsigned int>(entry) : record._nbBoxes;
            if (entry == kNoChild)
            {
                record._children[entrySlot] = static_cast<int>(child);
                ++record._nbBoxes;
            }
            record._current = child;
            if (childrenAreLeaves)
            {
                continue;
            }
            const QELMathPointf childCenter(sideCenter[k & 1][0], sideCenter[(k >> 1) & 1][1],
                                            sideCenter[(k >> 2) & 1][2]);
            const int childInside = static_cast<int>((insideMask >> k) & 1u);
            if (handOver)
            {
                center = childCenter;
                half = childHalf;
                ++depth;
                inside = childInside;
                break;
            }
            Refine(t, childCenter, childHalf, depth + 1, childInside);
            if (t.outOfMemory)
            {
                return;
            }
        }
        if (!handOver)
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
    Insertion t = {_levels,      _nbLevels, {x0, y0, z0, x1, y1, z1, x2, y2, z2},
                   {nx, ny, nz}, area,      Splat(0.0f),
                   Splat(0.0f),  false};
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

int QELVizVoxelTree::GetChild(unsigned int depth, unsigned int node, int octant) const
{
    if (_levels == nullptr || depth >= static_cast<unsigned int>(_nbLevels) ||
        node >= _levels[depth]._capacity || octant < 0 || octant > 7)
    {
        return kNoChild;
    }
    return _levels[depth]
        ._children[8 * static_cast<std::size_t>(node) + static_cast<std::size_t>(octant)];
}

bool QELVizVoxelTree::GetNodeNormal(unsigned int depth, unsigned int node, QELMathPointf& normal,
                                    float& weight) const
{
    if (_levels == nullptr || depth >= static_cast<unsigned int>(_nbLevels) ||
        node >= _levels[depth]._capacity)
    {
        return false;
    }
    const float* n = _levels[depth]._normals + 3 * static_cast<std::size_t>(node);
    normal = QELMathPointf(n[0], n[1], n[2]);
    weight = _levels[depth]._weights[node];
    return true;
}
