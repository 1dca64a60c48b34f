// QELVizVoxelTree triangle insertion: the descent that creates every cube a triangle
// touches. Cube tests are those of QELVizTriangleCube.h, inside test first while the
// triangle is wholly inside the parent, and the widened retest of QELVizWidenedHalf.h where
// a node passed and none of its children did. The descent goes depth by depth over the nodes a
// triangle reached (a few at a time), testing their octants from the triangle's bounds per
// axis, then the edge and plane axes of the remaining octants by z sides of four: two sides
// (of one node or two) in one call where the processor has AVX2
// (QELVizTriangleCubeLanes8.h), else one (QELVizTriangleCubeLanes.h). Indices of a depth
// follow creation order (depth-first, octants ascending), which the depth-by-depth order
// reproduces; node p of depth d is record d's slot p.
#include "QELVizVoxelTree.h"

#include "QELVizLanes.h"
#include "QELVizTriangleCube.h"
#include "QELVizTriangleCubeLanes.h"
#include "QELVizTriangleCubeLanes8.h"
#include "QELVizVoxelTreeArea.h"
#include "QELVizVoxelTreeChain.h"
#include "QELVizVoxelTreeFrame.h"
#include "QELVizVoxelTreeInsertion.h"
#include "QELVizVoxelTreeLevel.h"
#include "QELVizVoxelTreeShortcut.h"
#include "QELVizWidenedHalf.h"

#include <cstddef>
#include <cstring>

using namespace QELVizTreeInsertion;

namespace
{
using namespace QELVizLanes;

// The eight-lane form of the children's edge and plane tests, chosen once when the library
// loads; null where this build or processor has none, and the four lanes do the work. A
// build on the plain-float lanes has no SIMD at all, so that its tests run those lanes.
#if QELVIZ_SSE2_LANES
const QELVizTriangleCubeLanes::TwoSidesTest kEightLanes = QELVizTriangleCubeLanes::TwoSidesForm();
#else
const QELVizTriangleCubeLanes::TwoSidesTest kEightLanes = nullptr;
#endif

// Nodes handled together per depth; their children, up to eight each, go on in runs of this
// many, so a triangle's descent stays on the stack whatever its size.
constexpr int kMaxVisits = 8;

// The side tests of one side of a node's children on every axis at once: sideCenter holds
// the centres of the children on that side (centre - h or centre + h per axis). `misses`:
// the face axis rejects the side; `contains`: the side's extent contains the triangle's
// bounds as TriangleInsideCube rounds it. Rounding is monotonic, so fl(low - c) is the
// smallest translated coordinate and fl(high - c) the largest: these are the two tests'
// own answers per axis.
struct SideTests
{
    LaneMask misses;
    LaneMask contains;
};

inline SideTests TestSide(const Insertion& insertion, Lanes sideCenter, Lanes h)
{
    return {(insertion.low - sideCenter > h) | (insertion.high - sideCenter < -h),
            (insertion.low >= sideCenter - h) & (insertion.high <= sideCenter + h)};
}

inline void Prefetch(const void* address)
{
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    static_cast<void>(address);
#endif
}

// The common case for a small triangle, taken depth after depth in a tight loop: the
// inside test holds in exactly one octant and the face axes reject the other seven. On
// each axis that is one side whose extent contains the triangle while the other side's
// does not and its face axis rejects it; every other octant takes such a rejected side on
// some axis, so neither of its tests can pass. Stops at the first node where that does
// not hold and hands it back in `visit`, not yet reserved or weighed, to the general step.
Path FollowSingleOctant(Insertion& insertion, Visit& visit, float& half, int& depth)
{
    Lanes center = Load(visit.center);
    std::size_t p = visit.node;
    for (;;)
    {
        const Lanes h = Splat(half * 0.5f);
        const Lanes lowCenter = center + -h;
        const Lanes highCenter = center + h;
        const SideTests low = TestSide(insertion, lowCenter, h);
        const SideTests high = TestSide(insertion, highCenter, h);
        const LaneMask takeHigh = AndNot(low.contains, high.contains & low.misses);
        const unsigned int highSides = Bits(takeHigh) & 7u;
        const unsigned int lowSides = Bits(AndNot(high.contains, low.contains & high.misses)) & 7u;
        if ((highSides | lowSides) != 7u)
        {
            Store(visit.center, center);
            visit.node = static_cast<unsigned int>(p);
            return Path::General;
        }

        const Path step = StepInto(insertion, depth, p, highSides);
        if (step != Path::OnToChild)
        {
            return step;
        }
        center = Select(takeHigh, highCenter, lowCenter);
        half = half * 0.5f;
        ++depth;
    }
}

// The offset signs of the four octants of one z side, per axis: x alternates, y goes in
// pairs (octant bits 0 and 1); bit 2 picks the side.
constexpr float kSideSignX[4] = {-1.0f, 1.0f, -1.0f, 1.0f};
constexpr float kSideSignY[4] = {-1.0f, -1.0f, 1.0f, 1.0f};

// The four children on one z side of a node (side 0: octants 0-3, 1: octants 4-7) whose
// edge and plane tests are still to run; `open` holds their octants' bits shifted down.
struct Side
{
    int visit;
    int side;
    unsigned int open;
};

// The edge and plane tests of the children of the depth's nodes, one z side of a node at a
// time: two sides, of one node or of two, go together in the eight lanes where those run,
// else each side takes the four. Centres are centre + sign * h per axis, the values the
// children get below. Each side's answers are ored into reached[] at its octants.
class EdgeAndPlaneRuns
{
public:
    EdgeAndPlaneRuns(const Insertion& insertion, const Visit* visits, float h,
                     unsigned int reached[])
        : _insertion(insertion), _visits(visits), _h(h), _reached(reached)
    {
    }

    void Add(const Side& side)
    {
        if (kEightLanes == nullptr)
        {
            Record(side, RunFour(side));
        }
        else if (_hasPending)
        {
            const unsigned int bits =
                kEightLanes(_insertion.vertices, _visits[_pending.visit].center, SignOf(_pending),
                            _visits[side.visit].center, SignOf(side), _h);
            Record(_pending, bits & 0x0Fu);
            Record(side, bits >> 4);
            _hasPending = false;
        }
        else
        {
            _pending = side;
            _hasPending = true;
        }
    }

    // A side left without a partner takes the four lanes.
    void Finish()
    {
        if (_hasPending)
        {
            Record(_pending, RunFour(_pending));
            _hasPending = false;
        }
    }

private:
    static float SignOf(const Side& side) { return side.side != 0 ? 1.0f : -1.0f; }

    void Record(const Side& side, unsigned int bits)
    {
        _reached[side.visit] |= (bits & side.open) << (4 * side.side);
    }

    unsigned int RunFour(const Side& side) const
    {
        Lanes coordinates[9];
        for (int i = 0; i < 9; ++i)
        {
            coordinates[i] = Splat(_insertion.vertices[i]);
        }
        const float* center = _visits[side.visit].center;
        const Lanes h = Splat(_h);
        const Lanes axes[3] = {Splat(center[0]) + Load(kSideSignX) * h,
                               Splat(center[1]) + Load(kSideSignY) * h,
                               Splat(center[2]) + Splat(SignOf(side)) * h};
        return QELVizTriangleCubeLanes::EdgeAndPlaneBits(coordinates, axes, h);
    }

    const Insertion& _insertion;
    const Visit* _visits;
    float _h;
    unsigned int* _reached;
    Side _pending = {0, 0, 0};
    bool _hasPending = false;
};

// Per axis and side (0: octant bit clear, 1: set) of the node's children, from the
// triangle's bounds (TestSide): whether the face axis rejects that side, and, while the
// inside test is tried, whether the side's extent contains the triangle. (A NaN
// coordinate never gets this far: it fails the plane test at the root.) Returns the
// octants the inside test accepts; `candidates` gets those the face axes leave open.
unsigned int BoundsTests(const Insertion& insertion, const Visit& visit, Lanes h,
                         unsigned int& candidates)
{
    const Lanes center = Load(visit.center);
    const Lanes sideCenter[2] = {center + -h, center + h};
    unsigned int missedSides = 0;
    unsigned int containingSides = 0;
    for (int s = 0; s < 2; ++s)
    {
        const SideTests side = TestSide(insertion, sideCenter[s], h);
        missedSides |= (Bits(side.misses) & 7u) << (3 * s);
        containingSides |= (Bits(side.contains) & 7u) << (3 * s);
    }
    // The inside test comes first while it is tried: it may accept a cube that the face
    // axis rejects, the two round differently on a face.
    const unsigned int insideMask = visit.inside != 0 ? kOctantTables.onAll[containingSides] : 0u;
    candidates = ~(kOctantTables.onAny[missedSides] | insideMask) & 0xFFu;
    return insideMask;
}

// A node that passed while none of its children did: the triangle lies in a gap their
// rounded centres left, so the children are tested once more, scalar, with the widened half
// (QELVizWidenedHalf.h), the inside test first as in the lanes. Rare, so scalar and kept
// out of the descent's own code.
[[gnu::noinline, gnu::cold]] unsigned int WidenedChildren(const Insertion& insertion,
                                                          const Visit& visit, float childHalf,
                                                          int childDepth, unsigned int& insideMask)
{
    const float widened = QELVizWidenedHalf(
        childHalf, childDepth, QELVizRoundingUnit(insertion.rootCenter, insertion.rootHalf));
    const float* v = insertion.vertices;
    unsigned int reached = 0;
    for (int k = 0; k < 8; ++k)
    {
        // centre + sign * h, the centres the children get below.
        const float* sign = kOctantTables.sign[k];
        const QELMathPointf center(visit.center[0] + sign[0] * childHalf,
                                   visit.center[1] + sign[1] * childHalf,
                                   visit.center[2] + sign[2] * childHalf);
        if (visit.inside != 0 && TriangleInsideCube(center, widened, v[0], v[1], v[2], v[3], v[4],
                                                    v[5], v[6], v[7], v[8]) != 0)
        {
            insideMask |= 1u << k;
            reached |= 1u << k;
        }
        else if (TriangleCubeOverlap(center, widened, v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                                     v[7], v[8]) != 0)
        {
            reached |= 1u << k;
        }
    }
    return reached;
}

// The nodes `visits` of `depth` passed their cube tests. Weighs them, decides their
// octants, creates the children reached, then goes on one depth down with those. Within a
// depth, children are created visit by visit, octants ascending, and a run of children is
// finished, down to the leaves, before the next run starts: on every depth that is the
// order of a depth-first descent, so each node gets the same index. Nothing here depends
// on visiting a depth's nodes in one go, only on that order. `follow`: whether the first
// depth may try the single-octant loop; the general step decides a single octant alike, so
// this only spares a try that is known to fail.
void Descend(Insertion& insertion, const Visit* visits, int count, float half, int depth,
             bool follow)
{
    // The children of one depth are the visits of the next: two lists in turn.
    Visit lists[2][8 * kMaxVisits];
    const Visit* current = visits;
    Visit single;
    for (int turn = 0;; turn ^= 1, follow = true)
    {
        if (follow && count == 1 && current[0].inside != 0)
        {
            single = current[0];
            const Path path = FollowSingleOctant(insertion, single, half, depth);
            if (path != Path::General)
            {
                return;
            }
            current = &single;
        }
        QELVizVoxelTreeLevel& record = insertion.levels[depth];

        // Step 1: reserve and weigh every visited node, and ask early for the child rows
        // step 3 reads: in a large tree they are rarely in cache, and the tests between
        // hide the wait.
        for (int i = 0; i < count; ++i)
        {
            if (!ReserveAndWeigh(insertion, record, current[i].node))
            {
                return;
            }
            Prefetch(record._children + 8 * static_cast<std::size_t>(current[i].node));
        }

        // Step 2: the octants each node's bounds decide, then the edge and plane tests of
        // the octants still open, by z sides of the nodes.
        const float childHalf = half * 0.5f;
        const Lanes h = Splat(childHalf);
        unsigned int reached[kMaxVisits];
        unsigned int insideMasks[kMaxVisits];
        EdgeAndPlaneRuns runs(insertion, current, childHalf, reached);
        for (int i = 0; i < count; ++i)
        {
            unsigned int candidates = 0;
            insideMasks[i] = BoundsTests(insertion, current[i], h, candidates);
            reached[i] = insideMasks[i];
            for (int side = 0; side < 2; ++side)
            {
                const unsigned int open = (candidates >> (4 * side)) & 0x0Fu;
                if (open != 0)
                {
                    runs.Add(Side{i, side, open});
                }
            }
        }
        runs.Finish();
        for (int i = 0; i < count; ++i)
        {
            if (reached[i] == 0)
            {
                reached[i] =
                    WidenedChildren(insertion, current[i], childHalf, depth + 1, insideMasks[i]);
            }
        }

        // Step 3: create the children reached, in order, and list them for the next depth.
        const bool childrenAreLeaves = depth + 1 >= insertion.nbLevels;
        Visit* next = lists[turn];
        int nextCount = 0;
        for (int i = 0; i < count; ++i)
        {
            for (unsigned int octants = reached[i]; octants != 0; octants &= octants - 1)
            {
                const int k = kOctantTables.lowest[octants];
                const int entry = ChildOf(insertion, record, current[i].node, k);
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
                const QELVizVoxelTreeLevel& below = insertion.levels[depth + 1];
                if (child.node < below._capacity)
                {
                    Prefetch(below._weights + child.node);
                    Prefetch(below._normals + 3 * static_cast<std::size_t>(child.node));
                }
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
        for (int first = 0; first < nextCount && !insertion.outOfMemory; first += kMaxVisits)
        {
            const int run = nextCount - first < kMaxVisits ? nextCount - first : kMaxVisits;
            Descend(insertion, next + first, run, half, depth, true);
        }
        return;
    }
}
// The values of one triangle that stay the same in every cube: its area, its bounds and its
// coordinates.
Insertion MakeInsertion(QELVizVoxelTreeLevel* levels, int nbLevels, const float v[9], Lanes low,
                        Lanes high, const float normal[3], float area,
                        const QELMathPointf& rootCenter, float rootHalf)
{
    Insertion insertion;
    insertion.levels = levels;
    insertion.nbLevels = nbLevels;
    std::memcpy(insertion.normal, normal, sizeof(insertion.normal));
    insertion.area = area;
    insertion.low = low;
    insertion.high = high;
    std::memcpy(insertion.vertices, v, sizeof(insertion.vertices));
    insertion.rootCenter = rootCenter;
    insertion.rootHalf = rootHalf;
    insertion.outOfMemory = false;
    return insertion;
}
} // namespace

void QELVizVoxelTree::AddTriangle(float x0, float y0, float z0, float x1, float y1, float z1,
                                  float x2, float y2, float z2, float nx, float ny, float nz,
                                  const QELGraphicAttributeSet& /*attributes*/)
{
    if (_outOfMemory || _nbLevels == 0)
    {
        return;
    }
    InsertionState& state = QELVizStateOf(_levels);
    Lanes p[3] = {Make(x0, y0, z0, 0.0f), Make(x1, y1, z1, 0.0f), Make(x2, y2, z2, 0.0f)};
    float v[12];
    Lanes low;
    Lanes high;

    // The face clamp, then the root's own test: the inside test first, as for every cube
    // below it. The centre is stored as lanes, as the steps below load it.
    Visit root;
    Store(root.center, Load(state.frame.rootCenter));
    root.node = 0;
    root.inside = ClampAndBound(state.frame, p, v, low, high);
    if (root.inside == 0 && TriangleCubeOverlap(_center, _halfSize, v[0], v[1], v[2], v[3], v[4],
                                                v[5], v[6], v[7], v[8]) == 0)
    {
        return;
    }

    const float normal[3] = {nx, ny, nz};
    const float crossSquaredSum = QELVizCrossSquaredSum(v);
    const CellPath path =
        root.inside != 0 ? FindCellPath(state.frame, state.chain, low, high) : CellPath{};
    if (path.onChain)
    {
        WeighOnChain(_levels, state.chain, normal, crossSquaredSum);
        return;
    }
    Insertion insertion = MakeInsertion(_levels, _nbLevels, v, low, high, normal,
                                        QELVizAreaOfSum(crossSquaredSum), _center, _halfSize);
    float half = _halfSize;
    int depth = 0;
    if (path.depth > 0 && FollowShortcut(insertion, path, crossSquaredSum, state.chain, root, half,
                                         depth) != Path::General)
    {
        _outOfMemory = insertion.outOfMemory;
        return;
    }
    // Where the shortcut stopped, the bounds come close to a plane of the next depth, so the
    // single-octant loop's first step would fail there.
    Descend(insertion, &root, 1, half, depth, path.depth == 0);
    if (insertion.outOfMemory)
    {
        _outOfMemory = true;
    }
}
