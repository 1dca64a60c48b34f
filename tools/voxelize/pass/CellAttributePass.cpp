// The finest cells' winners: every triangle is clamped as the tree clamps it and walked down
// the nodes the tree holds, with the tree's tests in the tree's order (the all-inside test
// while the triangle lies wholly in the parent, else the overlap test; the widened retest
// where a cube passed and none of its children did). A child the tree does not hold was
// reached by no triangle, so it is skipped, except that the widened round needs to know
// whether it passed. Threads take one child of the root each, whose finest cells no other
// thread touches; a cell's winner does not depend on the order of its triangles.
#include "pass/CellAttributePass.h"

#include "QELVizLanes.h"
#include "QELVizTriangleCube.h"
#include "QELVizTriangleCubeLanes.h"
#include "QELVizVoxelGeometry.h"
#include "QELVizWidenedHalf.h"
#include "base/ParallelFor.h"
#include "pass/PartitionedPass.h"
#include "result/PartTree.h"

#include <algorithm>
#include <cmath>

namespace
{

struct Best
{
    std::vector<float> weights;
    std::vector<std::uint32_t> keys; // soup index + 1, 0 = none yet

    bool Beats(std::size_t cell, float weight, std::uint32_t key) const
    {
        const std::uint32_t held = keys[cell];
        return weight > weights[cell] || (weight == weights[cell] && held != 0 && key < held);
    }

    // Whether the triangle beats what one of cells [first, first + count) holds.
    bool BeatsAny(std::size_t first, unsigned int count, float weight, std::uint32_t key) const
    {
        for (std::size_t cell = first; cell < first + count; ++cell)
        {
            if (Beats(cell, weight, key))
            {
                return true;
            }
        }
        return false;
    }

    // The tree's rule: strictly heavier than what the cell holds (0 at first) wins, so no
    // triangle of zero area wins; of equals the earlier triangle stays.
    void Offer(std::size_t cell, float weight, std::uint32_t key)
    {
        if (Beats(cell, weight, key))
        {
            weights[cell] = weight;
            keys[cell] = key;
        }
    }
};

// One clamped triangle with its bounds, its coordinates in all lanes and its weight (the
// tree's area); key = soup index + 1.
struct Triangle
{
    float v[9];
    float low[3];
    float high[3];
    QELVizLanes::Lanes lowLanes; // low and high, lane 3 zero
    QELVizLanes::Lanes highLanes;
    QELVizLanes::Lanes lanes[9];
    float weight;
    std::uint32_t key;
};

// Set bits of each byte: the library call for them is slow where the processor's own
// instruction is not assumed.
struct BitCounts
{
    unsigned char of[256];

    constexpr BitCounts() : of()
    {
        for (int b = 0; b < 256; ++b)
        {
            of[b] = static_cast<unsigned char>((b & 1) + of[b >> 1]);
        }
    }
};
constexpr BitCounts kBitCounts;

// For a set of sides (bit a: the low side of axis a, bit 3 + a: its high side), the octants
// marked on every axis (onAll) and on one (onAny).
struct SideTables
{
    unsigned char onAll[64];
    unsigned char onAny[64];

    constexpr SideTables() : onAll(), onAny()
    {
        for (unsigned int sides = 0; sides < 64; ++sides)
        {
            for (unsigned int k = 0; k < 8; ++k)
            {
                unsigned int marked = 0;
                for (unsigned int a = 0; a < 3; ++a)
                {
                    marked += (sides >> (((k >> a) & 1u) != 0 ? 3 + a : a)) & 1u;
                }
                onAll[sides] =
                    static_cast<unsigned char>(onAll[sides] | (marked == 3 ? 1u << k : 0u));
                onAny[sides] =
                    static_cast<unsigned char>(onAny[sides] | (marked > 0 ? 1u << k : 0u));
            }
        }
    }
};
constexpr SideTables kSideTables;

// Octant k's side (-1 or +1) per axis.
constexpr float kSigns[8][3] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                                {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};

// The tree's tests of the children in `octants` of the cube (center, halfSize), each at its
// centre as ComputeChildPosition places it (c -/+ halfSize * 0.5f) with half testHalf: the
// all-inside test first where the cube passed it, then the overlap test. Both begin with the
// triangle's bounds, exactly: the inside test compares each coordinate with c -/+ h, which
// the bounds do for all three at once; the face axes compare fl(v - c) with h, and rounding
// keeps the order, so fl(low - c) and fl(high - c) are the lowest and highest. The edge and
// plane axes of the children still open run four of one z side at a time in the lanes,
// which compute the scalar test's very values. Bit k of the answer: child k passes; of
// `insideBits`: it passed the inside test.
unsigned int TestChildren(const Triangle& t, const QELMathPointf& center, float halfSize,
                          float testHalf, bool tryInside, unsigned int octants,
                          unsigned int& insideBits)
{
    const float childHalf = halfSize * 0.5f;
    float sides[3][2];
    for (int a = 0; a < 3; ++a)
    {
        sides[a][0] = center[a] - childHalf;
        sides[a][1] = center[a] + childHalf;
    }
    // Per axis and side, the two tests' answers, all axes in the lanes; an octant takes its
    // side on each axis.
    using namespace QELVizLanes;
    const float c4[4] = {center.x, center.y, center.z, 0.0f};
    const Lanes c = Load(c4);
    const Lanes h = Splat(childHalf);
    const Lanes th = Splat(testHalf);
    const Lanes sideCenters[2] = {c + -h, c + h};
    unsigned int containing = 0;
    unsigned int missed = 0;
    for (unsigned int s = 0; s < 2; ++s)
    {
        const Lanes sc = sideCenters[s];
        containing |= (Bits((t.lowLanes >= sc - th) & (t.highLanes <= sc + th)) & 7u) << (3 * s);
        missed |= (Bits((t.lowLanes - sc > th) | (t.highLanes - sc < -th)) & 7u) << (3 * s);
    }
    const unsigned int contained = tryInside ? kSideTables.onAll[containing] : 0u;
    insideBits = contained & octants;
    unsigned int passed = insideBits;
    const unsigned int open = octants & ~contained & ~kSideTables.onAny[missed] & 0xFFu;
    for (unsigned int side = 0; side < 2; ++side)
    {
        const unsigned int four = (open >> (4 * side)) & 0x0Fu;
        if (four == 0)
        {
            continue;
        }
        const float xs[4] = {sides[0][0], sides[0][1], sides[0][0], sides[0][1]};
        const float ys[4] = {sides[1][0], sides[1][0], sides[1][1], sides[1][1]};
        const Lanes centers[3] = {Load(xs), Load(ys), Splat(sides[2][side])};
        const unsigned int bits =
            QELVizTriangleCubeLanes::EdgeAndPlaneBits(t.lanes, centers, Splat(testHalf));
        passed |= (bits & four) << (4 * side);
    }
    return passed;
}

// A node of the tree as the walk reads it: where its children begin in the level below, and
// its occupancy byte.
struct NodeEntry
{
    std::uint32_t first;
    std::uint32_t byte;
};

// The finest cells' lattice in double for ClearDepth: the root's low corner, cells per unit
// of length, the cells per axis, and the margin (n + 4) u.
struct FinestGrid
{
    double base[3];
    double perLength;
    double cells;
    double margin;

    FinestGrid(const QELMathPointf& center, float halfSize, int nbLevels, float unit)
        : base(), cells(std::ldexp(1.0, nbLevels)),
          margin(static_cast<double>(nbLevels + 4) * static_cast<double>(unit))
    {
        for (int a = 0; a < 3; ++a)
        {
            base[a] = static_cast<double>(center[a]) - static_cast<double>(halfSize);
        }
        perLength = cells / (2.0 * static_cast<double>(halfSize));
    }
};

struct FinestWalk
{
    const PartTree& tree;
    const std::vector<std::vector<NodeEntry>>& nodes; // per level, per node
    int nbLevels;
    float unit;
    unsigned int rootMask; // the root's children this walk goes into
    FinestGrid grid;

    // The cube of node `node` at `depth`, which the triangle passed (`inside`: by the
    // inside test): its children as the tree reaches them, the widened round where none
    // passes. A child the tree does not hold was reached by no triangle; only the widened
    // round needs to know whether one passes.
    void Walk(const Triangle& t, const QELMathPointf& center, float halfSize, bool inside,
              int depth, std::uint32_t node, Best& best) const
    {
        if (depth == nbLevels)
        {
            best.Offer(node, t.weight, t.key);
            return;
        }
        if (static_cast<std::size_t>(depth) >= tree.levels.size())
        {
            return;
        }
        const NodeEntry entry = nodes[static_cast<std::size_t>(depth)][node];
        const unsigned int byte = entry.byte;
        const std::uint32_t first = entry.first;
        // Above the finest cells, the tests only matter where the triangle would win one (not
        // asked of the root, whose children threads share).
        if (depth + 1 == nbLevels && depth > 0 &&
            !best.BeatsAny(first, kBitCounts.of[byte], t.weight, t.key))
        {
            return;
        }
        const float childHalf = halfSize * 0.5f;
        unsigned int insideBits = 0;
        unsigned int passed =
            TestChildren(t, center, halfSize, childHalf, inside, byte, insideBits);
        if (passed == 0)
        {
            unsigned int unused = 0;
            const unsigned int absent = ~byte & 0xFFu;
            if (absent != 0 &&
                TestChildren(t, center, halfSize, childHalf, inside, absent, unused) != 0)
            {
                return;
            }
            passed =
                TestChildren(t, center, halfSize, QELVizWidenedHalf(childHalf, depth + 1, unit),
                             inside, byte, insideBits);
        }
        const bool leaves = depth + 1 == nbLevels;
        for (unsigned int rest = depth == 0 ? passed & rootMask : passed; rest != 0;
             rest &= rest - 1)
        {
            const unsigned int k = static_cast<unsigned int>(__builtin_ctz(rest));
            const std::uint32_t child = first + kBitCounts.of[byte & ((1u << k) - 1u)];
            if (leaves)
            {
                best.Offer(child, t.weight, t.key);
                continue;
            }
            // c + sign * h is c - h or c + h exactly, the tree's child centre.
            const float* sign = kSigns[k];
            const QELMathPointf c(center[0] + sign[0] * childHalf, center[1] + sign[1] * childHalf,
                                  center[2] + sign[2] * childHalf);
            Walk(t, c, childHalf, ((insideBits >> k) & 1u) != 0, depth + 1, child, best);
        }
    }

    // The root's own test, inside first, then the walk below it; or, where the triangle keeps
    // clear of every splitting plane down to a depth D, the walk from D's cube.
    void Start(const Triangle& t, const QELMathPointf& center, float halfSize, Best& best) const
    {
        std::uint64_t index[3];
        const int depth = ClearDepth(t, index);
        if (depth > 0)
        {
            WalkFrom(t, center, halfSize, depth, index, best);
            return;
        }
        bool inside = true;
        for (int a = 0; a < 3; ++a)
        {
            inside =
                inside && t.low[a] >= center[a] - halfSize && t.high[a] <= center[a] + halfSize;
        }
        const float* v = t.v;
        if (inside || TriangleCubeOverlap(center, halfSize, v[0], v[1], v[2], v[3], v[4], v[5],
                                          v[6], v[7], v[8]) != 0)
        {
            Walk(t, center, halfSize, inside, 0, 0, best);
        }
    }

    // Why the skip holds. Let D be the deepest depth whose exact cube (the root's float
    // centre and half, halved in real numbers) holds the triangle's bounds widened by
    // m = (n + 4) u on every side. A float cube centre of depth d lies within d u of its
    // exact one (one rounding of at most u per halving, QELVizWidenedHalf.h), and each
    // bound the tests form rounds by at most u more. So on the way to D every cube's inside
    // test passes (its float bounds lie within (d + 1) u of exact bounds that the widened
    // box keeps off by m), and every sibling's face axes separate strictly (the triangle
    // keeps m from their common plane, the sibling's float centre is within d u of exact,
    // the difference rounds by u): the tree reaches D's cube alone, by the inside test,
    // with no widened round. The exact planes are formed in double (the offset, the margin
    // and the product by the rounded cells per length err by near 2^-52 relative, far
    // below u), whose rounding the spare u in m covers. D, with `index` the finest cell
    // coordinates of the bounds' low corner (the path to D's cube is their top D bits), or 0
    // when the skip does not apply.
    int ClearDepth(const Triangle& t, std::uint64_t index[3]) const
    {
        std::uint64_t differ = 0;
        for (int a = 0; a < 3; ++a)
        {
            // Truncation is the floor here: both are at least 0 and below the cell count.
            const double lo =
                (static_cast<double>(t.low[a]) - grid.margin - grid.base[a]) * grid.perLength;
            const double hi =
                (static_cast<double>(t.high[a]) + grid.margin - grid.base[a]) * grid.perLength;
            if (!(lo >= 0.0) || !(hi < grid.cells))
            {
                return 0;
            }
            index[a] = static_cast<std::uint64_t>(lo);
            differ |= index[a] ^ static_cast<std::uint64_t>(hi);
        }
        int depth = nbLevels;
        for (; differ != 0; differ >>= 1)
        {
            --depth;
        }
        return depth > 0 ? depth : 0;
    }

    // The octant of the root's child on the way to the cells of `index`.
    unsigned int RootOctant(const std::uint64_t index[3]) const
    {
        unsigned int k = 0;
        for (unsigned int a = 0; a < 3; ++a)
        {
            k |= static_cast<unsigned int>((index[a] >> (nbLevels - 1)) & 1u) << a;
        }
        return k;
    }

    // Down the path of `index` to depth `depth` without tests, then the walk.
    void WalkFrom(const Triangle& t, const QELMathPointf& center, float halfSize, int depth,
                  const std::uint64_t index[3], Best& best) const
    {
        if (((rootMask >> RootOctant(index)) & 1u) == 0)
        {
            return;
        }
        QELMathPointf c = center;
        float h = halfSize;
        std::uint32_t node = 0;
        for (int d = 0; d < depth; ++d)
        {
            unsigned int k = 0;
            for (unsigned int a = 0; a < 3; ++a)
            {
                k |= static_cast<unsigned int>((index[a] >> (nbLevels - 1 - d)) & 1u) << a;
            }
            const NodeEntry entry = nodes[static_cast<std::size_t>(d)][node];
            if (((entry.byte >> k) & 1u) == 0)
            {
                return; // outside a partition's own tree: nothing of it here
            }
            node = entry.first + kBitCounts.of[entry.byte & ((1u << k) - 1u)];
            const float childHalf = h * 0.5f;
            for (unsigned int a = 0; a < 3; ++a)
            {
                c[a] = ((k >> a) & 1u) != 0 ? c[a] + childHalf : c[a] - childHalf;
            }
            h = childHalf;
        }
        Walk(t, c, h, true, depth, node, best);
    }
};

// The triangle as the walk takes it: clamped as the tree clamps it, weighed by the tree's
// area. False for one of no positive area (NaN included), which wins no cell.
bool Prepare(const TriangleSoup& soup, std::size_t t, const QELVizVoxelTree::FaceClamp& clamp,
             Triangle& triangle)
{
    std::copy(&soup.vertices[9 * t], &soup.vertices[9 * t] + 9, triangle.v);
    clamp.Apply(triangle.v);
    triangle.weight = QELVizVoxelTree::FaceClamp::Area(triangle.v);
    if (!(triangle.weight > 0.0f))
    {
        return false;
    }
    const float* v = triangle.v;
    for (int a = 0; a < 3; ++a)
    {
        triangle.low[a] = std::min({v[a], v[3 + a], v[6 + a]});
        triangle.high[a] = std::max({v[a], v[3 + a], v[6 + a]});
    }
    for (int i = 0; i < 9; ++i)
    {
        triangle.lanes[i] = QELVizLanes::Splat(v[i]);
    }
    const float low[4] = {triangle.low[0], triangle.low[1], triangle.low[2], 0.0f};
    const float high[4] = {triangle.high[0], triangle.high[1], triangle.high[2], 0.0f};
    triangle.lowLanes = QELVizLanes::Load(low);
    triangle.highLanes = QELVizLanes::Load(high);
    triangle.key = static_cast<std::uint32_t>(t + 1);
    return true;
}

// For threads: the triangles that provably stay in one child of the root, by child, and
// the rest, which every child's walk takes.
std::vector<std::vector<std::uint32_t>> ByRootChild(const FinestWalk& walk,
                                                    const TriangleSoup& soup,
                                                    const QELVizVoxelTree::FaceClamp& clamp)
{
    std::vector<std::vector<std::uint32_t>> lists(9);
    for (std::size_t t = 0; t < soup.Size(); ++t)
    {
        Triangle triangle;
        if (!Prepare(soup, t, clamp, triangle))
        {
            continue;
        }
        std::uint64_t index[3];
        const bool clear = walk.ClearDepth(triangle, index) > 0;
        lists[clear ? walk.RootOctant(index) : 8].push_back(static_cast<std::uint32_t>(t));
    }
    return lists;
}

std::vector<std::vector<NodeEntry>> NodeEntries(const PartTree& tree)
{
    std::vector<std::vector<NodeEntry>> entries(tree.levels.size());
    for (std::size_t L = 0; L < tree.levels.size(); ++L)
    {
        const std::vector<unsigned char>& bytes = tree.levels[L].bytes;
        entries[L].resize(bytes.size());
        std::uint32_t next = 0;
        for (std::size_t n = 0; n < bytes.size(); ++n)
        {
            entries[L][n] = NodeEntry{next, bytes[n]};
            next += kBitCounts.of[bytes[n]];
        }
    }
    return entries;
}

std::size_t FinestCount(const PartTree& tree, int nbLevels)
{
    if (nbLevels <= 0 || tree.levels.size() < static_cast<std::size_t>(nbLevels))
    {
        return 0;
    }
    std::size_t cells = 0;
    for (const unsigned char byte : tree.levels[static_cast<std::size_t>(nbLevels - 1)].bytes)
    {
        cells += kBitCounts.of[byte];
    }
    return cells;
}

} // namespace

bool FindFinestWinners(const PartTree& tree, const TriangleSoup& soup,
                       const QELVizVoxelTree::FaceClamp& clamp, const QELMathPointf& center,
                       float halfSize, int nbLevels, unsigned int workers,
                       std::vector<std::uint32_t>& winners, std::vector<float>& weights)
{
    const std::size_t cells = FinestCount(tree, nbLevels);
    winners.assign(cells, 0);
    weights.assign(cells, 0.0f);
    if (cells == 0)
    {
        return true;
    }
    const std::vector<std::vector<NodeEntry>> entries = NodeEntries(tree);
    const float unit = QELVizRoundingUnit(center, halfSize);
    const FinestWalk whole{tree, entries, nbLevels,
                           unit, 0xFFu,   FinestGrid(center, halfSize, nbLevels, unit)};
    Best best{std::move(weights), std::move(winners)};
    if (workers <= 1)
    {
        for (std::size_t t = 0; t < soup.Size(); ++t)
        {
            Triangle triangle;
            if (Prepare(soup, t, clamp, triangle))
            {
                whole.Start(triangle, center, halfSize, best);
            }
        }
        winners = std::move(best.keys);
        weights = std::move(best.weights);
        return true;
    }
    // Each thread walks into one child of the root: the finest cells below it are its own,
    // and the winner of a cell does not depend on the order its triangles come in.
    const std::vector<std::vector<std::uint32_t>> lists = ByRootChild(whole, soup, clamp);
    const bool walked =
        ParallelFor(8, workers,
                    [&](std::size_t child)
                    {
                        FinestWalk walk = whole;
                        walk.rootMask = 1u << child;
                        for (const std::vector<std::uint32_t>* list : {&lists[child], &lists[8]})
                        {
                            for (const std::uint32_t t : *list)
                            {
                                Triangle triangle;
                                static_cast<void>(Prepare(soup, t, clamp, triangle));
                                walk.Start(triangle, center, halfSize, best);
                            }
                        }
                        return true;
                    });
    winners = std::move(best.keys);
    weights = std::move(best.weights);
    return walked;
}
