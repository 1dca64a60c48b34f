// QELVizVoxelTree triangle insertion: the descent that creates every cube a triangle
// touches. Cube tests are those of QELVizTriangleCube.h, inside test first while the
// triangle is wholly inside the parent. The descent goes depth by depth over the nodes a
// triangle reached (a few at a time), testing their octants from the triangle's bounds per
// axis, then the edge and plane axes of the remaining octants four cubes at a time in
// lanes (QELVizLanes.h); every lane computes those tests' very values. Indices of a depth
// follow creation order (depth-first, octants ascending), which the depth-by-depth order
// reproduces; node p of depth d is record d's slot p.
#include "QELVizVoxelTree.h"

#include "QELVizLanes.h"
#include "QELVizTriangleCube.h"
#include "QELVizVoxelTreeLevel.h"

#include <cmath>
#include <cstring>

namespace
{
using namespace QELVizLanes;

// Per-octant constants. sign: +1 or -1 per axis as the octant's bit is set or clear, 0 in
// lane 3, so centre + sign * h is ComputeChildPosition's centre + (+h or -h) exactly (the
// products by +-1 are exact). onAll / onAny: bit a of `sides` marks the low side of axis
// a (octant bit clear), bit 3 + a its high side; onAll keeps the octants marked on every
// axis, onAny those marked on one. lowest: the lowest set bit of a mask.
struct OctantTables
{
    float sign[8][4];
    unsigned char onAll[64];
    unsigned char onAny[64];
    unsigned char lowest[256];
};

constexpr OctantTables MakeOctantTables()
{
    OctantTables tables = {};
    for (unsigned int k = 0; k < 8; ++k)
    {
        for (unsigned int a = 0; a < 3; ++a)
        {
            tables.sign[k][a] = ((k >> a) & 1u) != 0 ? 1.0f : -1.0f;
        }
    }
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
    for (unsigned int mask = 1; mask < 256; ++mask)
    {
        unsigned int k = 0;
        while (((mask >> k) & 1u) == 0)
        {
            ++k;
        }
        tables.lowest[mask] = static_cast<unsigned char>(k);
    }
    return tables;
}

constexpr OctantTables kOctantTables = MakeOctantTables();

// One triangle on its way down, with the values that stay the same in every cube.
struct Insertion
{
    QELVizVoxelTreeLevel* levels;
    int nbLevels;
    float normal[3];
    float area;
    Lanes low;            // x, y, z: the smallest vertex coordinate per axis; lane 3 zero
    Lanes high;           // and the largest
    Lanes coordinates[9]; // P0.x ... P2.z, each in all four lanes
    bool outOfMemory;
};

// A node of the current depth that the triangle reached.
struct Visit
{
    float center[4]; // x, y, z as ComputeChildPosition placed them; lane 3 zero
    unsigned int node;
    int inside; // the triangle passed the inside test here, so it is tried on the octants
};

// Nodes handled together per depth; their children, up to eight each, go on in runs of this
// many, so a triangle's descent stays on the stack whatever its size.
constexpr int kMaxVisits = 8;

// EdgeAxisSeparates of QELVizTriangleCube.h on four cubes of one half side: the same
// projection, radius (each |e|*h term precomputed) and strict comparisons.
template <int A>
LaneMask EdgeAxisSeparates(const Lanes edge[3], const Lanes edgeRadius[3], const Lanes va[3],
                           const Lanes vb[3])
{
    constexpr int b = (A + 1) % 3;
    constexpr int c = (A + 2) % 3;
    constexpr int lo = b < c ? b : c;
    constexpr int hi = b < c ? c : b;
    const Lanes pa = edge[c] * va[b] - edge[b] * va[c];
    const Lanes pb = edge[c] * vb[b] - edge[b] * vb[c];
    const Lanes radius = edgeRadius[hi] + edgeRadius[lo];
    // pb > pa ? pb : pa is the scalar pa < pb ? pb : pa.
    return (Min(pa, pb) > radius) | (Max(pb, pa) < -radius);
}

// The nine edge axes and the plane test of TriangleBoxOverlap for four cubes of half side
// h, lane k centred at (center[0][k], center[1][k], center[2][k]). The thirteen tests form
// a conjunction, so running them all without the early exits changes only the cost.
// Bit k is set when cube k passes both.
unsigned int EdgeAndPlaneBits(const Insertion& t, const Lanes center[3], Lanes h)
{
    Lanes v[3][3];
    for (int vertex = 0; vertex < 3; ++vertex)
    {
        for (int a = 0; a < 3; ++a)
        {
            v[vertex][a] = t.coordinates[3 * vertex + a] - center[a];
        }
    }

    // Edge by edge (e0 = V1 - V0, e1 = V2 - V1, e2 = V0 - V2), so that few values are live
    // at a time; r holds each |e|*h term of the radii.
    Lanes e0[3];
    Lanes e1[3];
    Lanes e2[3];
    Lanes r[3];
    for (int a = 0; a < 3; ++a)
    {
        e0[a] = v[1][a] - v[0][a];
        r[a] = Abs(e0[a]) * h;
    }
    LaneMask separated = EdgeAxisSeparates<0>(e0, r, v[0], v[2]) |
                         EdgeAxisSeparates<1>(e0, r, v[0], v[2]) |
                         EdgeAxisSeparates<2>(e0, r, v[1], v[2]);
    for (int a = 0; a < 3; ++a)
    {
        e1[a] = v[2][a] - v[1][a];
        r[a] = Abs(e1[a]) * h;
    }
    separated = separated | EdgeAxisSeparates<0>(e1, r, v[0], v[2]) |
                EdgeAxisSeparates<1>(e1, r, v[0], v[2]) | EdgeAxisSeparates<2>(e1, r, v[0], v[1]);

    // PlaneBoxOverlap with n = e0 x e1 and d = -(n . V0). Its corner terms n_q * (-+h) are
    // -|n_q| h at the lowest corner and +|n_q| h at the highest (up to the sign of a zero,
    // which no sum below can turn into a different comparison), so with S their sum the
    // lowest value is -(S + n . V0) and the highest S - n . V0, rounded as the scalar test.
    const Lanes normal[3] = {e0[1] * e1[2] - e0[2] * e1[1], e0[2] * e1[0] - e0[0] * e1[2],
                             e0[0] * e1[1] - e0[1] * e1[0]};
    const Lanes dot = normal[0] * v[0][0] + normal[1] * v[0][1] + normal[2] * v[0][2];
    const Lanes spread = Abs(normal[0]) * h + Abs(normal[1]) * h + Abs(normal[2]) * h;
    const Lanes zero = Splat(0.0f);
    separated = separated | (spread + dot < zero);
    const LaneMask highestReaches = spread - dot >= zero;

    for (int a = 0; a < 3; ++a)
    {
        e2[a] = v[0][a] - v[2][a];
        r[a] = Abs(e2[a]) * h;
    }
    separated = separated | EdgeAxisSeparates<0>(e2, r, v[0], v[1]) |
                EdgeAxisSeparates<1>(e2, r, v[0], v[1]) | EdgeAxisSeparates<2>(e2, r, v[1], v[2]);
    return Bits(AndNot(separated, highestReaches));
}

// Reserves and weighs node p of a record. False when the slot cannot be had.
[[nodiscard]] bool ReserveAndWeigh(Insertion& t, QELVizVoxelTreeLevel& record, std::size_t p)
{
    if (p >= record._capacity && !QELVizReserveLevel(record, p + 1u))
    {
        t.outOfMemory = true;
        return false;
    }
    // Strictly heavier only: the first of equal areas stays, and a NaN never wins.
    if (t.area > record._weights[p])
    {
        std::memcpy(record._normals + 3 * p, t.normal, sizeof(t.normal));
        record._weights[p] = t.area;
    }
    return true;
}

// The index of child k of node p, created (next free index) when it does not exist yet.
// -1 when the depth is full.
int ChildOf(Insertion& t, QELVizVoxelTreeLevel& record, std::size_t p, int k)
{
    int& entry = record._children[8 * p + static_cast<std::size_t>(k)];
    if (entry == kQELVizNoChild)
    {
        if (record._nbBoxes >= kQELVizMaxNodesPerDepth)
        {
            t.outOfMemory = true;
            return kQELVizNoChild;
        }
        entry = static_cast<int>(record._nbBoxes);
        ++record._nbBoxes;
    }
    return entry;
}

enum class Path
{
    Finished, // every node the triangle reaches exists
    General,  // `visit` needs the general step
    OutOfMemory
};

// The common case for a small triangle, taken depth after depth in a tight loop: the
// inside test holds in exactly one octant and the face axes reject the other seven. On
// each axis that is one side whose extent contains the triangle while the other side's
// does not and its face axis rejects it; every other octant takes such a rejected side on
// some axis, so neither of its tests can pass. Stops at the first node where that does
// not hold and hands it back in `visit`, not yet reserved or weighed, to the general step.
Path FollowSingleOctant(Insertion& t, Visit& visit, float& half, int& depth)
{
    Lanes center = Load(visit.center);
    std::size_t p = visit.node;
    for (;;)
    {
        const Lanes h = Splat(half * 0.5f);
        const Lanes lowCenter = center + -h;
        const Lanes highCenter = center + h;
        const LaneMask inLow = (t.low >= lowCenter - h) & (t.high <= lowCenter + h);
        const LaneMask inHigh = (t.low >= highCenter - h) & (t.high <= highCenter + h);
        const LaneMask missesLow = (t.low - lowCenter > h) | (t.high - lowCenter < -h);
        const LaneMask missesHigh = (t.low - highCenter > h) | (t.high - highCenter < -h);
        const LaneMask takeHigh = AndNot(inLow, inHigh & missesLow);
        const unsigned int highSides = Bits(takeHigh) & 7u;
        const unsigned int lowSides = Bits(AndNot(inHigh, inLow & missesHigh)) & 7u;
        if ((highSides | lowSides) != 7u)
        {
            Store(visit.center, center);
            visit.node = static_cast<unsigned int>(p);
            return Path::General;
        }

        QELVizVoxelTreeLevel& record = t.levels[depth];
        if (!ReserveAndWeigh(t, record, p))
        {
            return Path::OutOfMemory;
        }
        const int child = ChildOf(t, record, p, static_cast<int>(highSides));
        if (child == kQELVizNoChild)
        {
            return Path::OutOfMemory;
        }
        if (depth + 1 >= t.nbLevels)
        {
            return Path::Finished;
        }
        center = Select(takeHigh, highCenter, lowCenter);
        p = static_cast<std::size_t>(child);
        half = half * 0.5f;
        ++depth;
    }
}

// Octants waiting for their edge and plane tests, gathered across the visits of a depth.
struct Batch
{
    Lanes centers[4]; // x, y, z, 0 per cube
    int visit[4];
    int octant[4];
    int filled;
};

void RunBatch(const Insertion& t, Batch& batch, Lanes h, unsigned int reached[])
{
    // Spare lanes repeat the first cube; their answers are not read.
    for (int lane = batch.filled; lane < 4; ++lane)
    {
        batch.centers[lane] = batch.centers[0];
    }
    Lanes axes[4] = {batch.centers[0], batch.centers[1], batch.centers[2], batch.centers[3]};
    Transpose(axes);
    const unsigned int bits = EdgeAndPlaneBits(t, axes, h);
    for (int lane = 0; lane < batch.filled; ++lane)
    {
        reached[batch.visit[lane]] |= ((bits >> lane) & 1u) << batch.octant[lane];
    }
    batch.filled = 0;
}

// Per axis and side (0: octant bit clear, 1: set) of the node's children, from the
// triangle's bounds: whether the face axis rejects that side, and, while the inside test
// is tried, whether the side's extent contains the triangle as TriangleInsideCube rounds
// it. Rounding is monotonic, so fl(low - c) is the smallest translated coordinate and
// fl(high - c) the largest: these are the two tests' own answers per axis. (A NaN
// coordinate never gets this far: it fails the plane test at the root.) Returns the
// octants the inside test accepts; `candidates` gets those the face axes leave open.
unsigned int BoundsTests(const Insertion& t, const Visit& visit, Lanes h, unsigned int& candidates)
{
    const Lanes center = Load(visit.center);
    const Lanes sideCenter[2] = {center + -h, center + h};
    unsigned int missedSides = 0;
    unsigned int containingSides = 0;
    for (int s = 0; s < 2; ++s)
    {
        const LaneMask missed = (t.low - sideCenter[s] > h) | (t.high - sideCenter[s] < -h);
        missedSides |= (Bits(missed) & 7u) << (3 * s);
        if (visit.inside != 0)
        {
            const LaneMask contains = (t.low >= sideCenter[s] - h) & (t.high <= sideCenter[s] + h);
            containingSides |= (Bits(contains) & 7u) << (3 * s);
        }
    }
    // The inside test comes first while it is tried: it may accept a cube that the face
    // axis rejects, the two round differently on a face.
    const unsigned int insideMask = visit.inside != 0 ? kOctantTables.onAll[containingSides] : 0u;
    candidates = ~(kOctantTables.onAny[missedSides] | insideMask) & 0xFFu;
    return insideMask;
}

// The nodes `visits` of `depth` passed their cube tests. Weighs them, decides their
// octants, creates the children reached, then goes on one depth down with those. Within a
// depth, children are created visit by visit, octants ascending, and a run of children is
// finished, down to the leaves, before the next run starts: on every depth that is the
// order of a depth-first descent, so each node gets the same index. Nothing here depends
// on visiting a depth's nodes in one go, only on that order.
void Descend(Insertion& t, const Visit* visits, int count, float half, int depth)
{
    // The children of one depth are the visits of the next: two lists in turn.
    Visit lists[2][8 * kMaxVisits];
    const Visit* current = visits;
    Visit single;
    for (int turn = 0;; turn ^= 1)
    {
        if (count == 1 && current[0].inside != 0)
        {
            single = current[0];
            const Path path = FollowSingleOctant(t, single, half, depth);
            if (path != Path::General)
            {
                return;
            }
            current = &single;
        }
        QELVizVoxelTreeLevel& record = t.levels[depth];

        // Step 1: reserve and weigh every visited node.
        for (int i = 0; i < count; ++i)
        {
            if (!ReserveAndWeigh(t, record, current[i].node))
            {
                return;
            }
        }

        // Step 2: the octants each node's bounds decide, then the edge and plane tests of
        // the octants still open, four at a time across the nodes.
        const float childHalf = half * 0.5f;
        const Lanes h = Splat(childHalf);
        unsigned int reached[kMaxVisits];
        unsigned int insideMasks[kMaxVisits];
        Batch batch;
        batch.filled = 0;
        for (int i = 0; i < count; ++i)
        {
            unsigned int candidates = 0;
            insideMasks[i] = BoundsTests(t, current[i], h, candidates);
            reached[i] = insideMasks[i];
            for (; candidates != 0; candidates &= candidates - 1)
            {
                const int k = kOctantTables.lowest[candidates];
                batch.centers[batch.filled] =
                    Load(current[i].center) + Load(kOctantTables.sign[k]) * h;
                batch.visit[batch.filled] = i;
                batch.octant[batch.filled] = k;
                if (++batch.filled == 4)
                {
                    RunBatch(t, batch, h, reached);
                }
            }
        }
        if (batch.filled != 0)
        {
            RunBatch(t, batch, h, reached);
        }

        // Step 3: create the children reached, in order, and list them for the next depth.
        const bool childrenAreLeaves = depth + 1 >= t.nbLevels;
        Visit* next = lists[turn];
        int nextCount = 0;
        for (int i = 0; i < count; ++i)
        {
            for (unsigned int octants = reached[i]; octants != 0; octants &= octants - 1)
            {
                const int k = kOctantTables.lowest[octants];
                const int entry = ChildOf(t, record, current[i].node, k);
                if (entry == kQELVizNoChild)
                {
                    return;
                }
                if (childrenAreLeaves)
                {
                    continue;
                }
                Visit& child = next[nextCount++];
                Store(child.center, Load(current[i].center) + Load(kOctantTables.sign[k]) * h);
                child.node = static_cast<unsigned int>(entry);
                child.inside = static_cast<int>((insideMasks[i] >> k) & 1u);
            }
        }
        if (nextCount == 0)
        {
            return;
        }

        // Step 4: one run goes on in place (a small triangle goes down most depths that
        // way); more are finished one after the other.
        half = childHalf;
        ++depth;
        if (nextCount <= kMaxVisits)
        {
            current = next;
            count = nextCount;
            continue;
        }
        for (int first = 0; first < nextCount && !t.outOfMemory; first += kMaxVisits)
        {
            const int run = nextCount - first < kMaxVisits ? nextCount - first : kMaxVisits;
            Descend(t, next + first, run, half, depth);
        }
        return;
    }
}
} // namespace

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

// Tests the cube of node _levels[depth - 1]._current (the root at depth 0), then descends
// from it; 1 when the triangle touches the cube.
int QELVizVoxelTree::RecursiveAdd(const QELMathPointf& center, float halfSize, int depth, float x0,
                                  float y0, float z0, float x1, float y1, float z1, float x2,
                                  float y2, float z2, float nx, float ny, float nz, float area,
                                  int inside)
{
    int childInside = 0;
    if (inside != 0 &&
        TriangleInsideCube(center, halfSize, x0, y0, z0, x1, y1, z1, x2, y2, z2) != 0)
    {
        childInside = 1;
    }
    else if (TriangleCubeOverlap(center, halfSize, x0, y0, z0, x1, y1, z1, x2, y2, z2) == 0)
    {
        return 0;
    }
    if (depth >= _nbLevels || _outOfMemory)
    {
        return 1;
    }

    Insertion t;
    t.levels = _levels;
    t.nbLevels = _nbLevels;
    t.normal[0] = nx;
    t.normal[1] = ny;
    t.normal[2] = nz;
    t.area = area;
    t.outOfMemory = false;
    const float vertices[9] = {x0, y0, z0, x1, y1, z1, x2, y2, z2};
    float low[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float high[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int a = 0; a < 3; ++a)
    {
        low[a] = QELVizTriangleCubeDetail::MinOf3(vertices[a], vertices[3 + a], vertices[6 + a]);
        high[a] = QELVizTriangleCubeDetail::MaxOf3(vertices[a], vertices[3 + a], vertices[6 + a]);
    }
    t.low = Load(low);
    t.high = Load(high);
    for (int i = 0; i < 9; ++i)
    {
        t.coordinates[i] = Splat(vertices[i]);
    }

    Visit start;
    start.center[0] = center.x;
    start.center[1] = center.y;
    start.center[2] = center.z;
    start.center[3] = 0.0f;
    start.node = depth == 0 ? 0u : _levels[depth - 1]._current;
    start.inside = childInside;
    Descend(t, &start, 1, halfSize, depth);
    if (t.outOfMemory)
    {
        _outOfMemory = true;
    }
    return 1;
}
