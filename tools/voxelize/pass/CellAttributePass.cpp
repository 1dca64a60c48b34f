// The finest cells' winners: every triangle is clamped as the tree clamps it and walked down
// the nodes the tree holds, with the tree's tests in the tree's order (the all-inside test
// while the triangle lies wholly in the parent, else the overlap test; the widened retest
// where a cube passed and none of its children did). A child the tree does not hold was
// reached by no triangle, so it is skipped, except that the widened round needs to know
// whether it passed. Threads take fixed runs of the soup with their own winners, joined in
// run order by the same rule, so the answer is the one a single thread gives.
#include "pass/CellAttributePass.h"

#include "QELVizTriangleCube.h"
#include "QELVizVoxelGeometry.h"
#include "QELVizWidenedHalf.h"
#include "base/ParallelFor.h"
#include "pass/PartitionedPass.h"
#include "result/PartTree.h"
#include "scene/SceneParts.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{

struct Best
{
    std::vector<float> weights;
    std::vector<std::uint32_t> keys; // soup index + 1, 0 = none yet

    // The tree's rule: strictly heavier than what the cell holds (0 at first) wins, so no
    // triangle of zero area wins; of equals the earlier triangle stays.
    void Offer(std::size_t cell, float weight, std::uint32_t key)
    {
        const std::uint32_t held = keys[cell];
        if (weight > weights[cell] || (weight == weights[cell] && held != 0 && key < held))
        {
            weights[cell] = weight;
            keys[cell] = key;
        }
    }
};

// One clamped triangle with its bounds and its weight (the tree's area); key = soup index + 1.
struct Triangle
{
    float v[9];
    float low[3];
    float high[3];
    float weight;
    std::uint32_t key;
};

struct FinestWalk
{
    const PartTree& tree;
    const std::vector<std::vector<std::uint32_t>>& firstChild; // per level, per node
    int nbLevels;
    float unit;

    // The tree's test of the cube (c, testHalf): the all-inside test first where the parent
    // passed it, then the overlap test. Both read off the bounds first, exactly: the inside
    // test compares each coordinate with c -/+ h, which the bounds do for all three; the
    // overlap test's face axes compare fl(v - c) with h, and rounding keeps the order, so
    // fl(low - c) and fl(high - c) are its lowest and highest.
    static bool Passes(const Triangle& t, const QELMathPointf& c, float testHalf, bool tryInside,
                       bool& inside)
    {
        inside = false;
        bool within = tryInside;
        for (int a = 0; a < 3; ++a)
        {
            within = within && t.low[a] >= c[a] - testHalf && t.high[a] <= c[a] + testHalf;
        }
        if (within)
        {
            inside = true;
            return true;
        }
        for (int a = 0; a < 3; ++a)
        {
            if (t.low[a] - c[a] > testHalf || t.high[a] - c[a] < -testHalf)
            {
                return false;
            }
        }
        const float* v = t.v;
        return TriangleCubeOverlap(c, testHalf, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                                   v[8]) != 0;
    }

    // The cube of node `node` at `depth`, tested with testHalf; false when its test fails.
    bool Walk(const Triangle& t, const QELMathPointf& center, float halfSize, float testHalf,
              int depth, std::uint32_t node, bool tryInside, Best& best) const
    {
        bool inside = false;
        if (!Passes(t, center, testHalf, tryInside, inside))
        {
            return false;
        }
        if (depth == nbLevels)
        {
            best.Offer(node, t.weight, t.key);
            return true;
        }
        if (static_cast<std::size_t>(depth) >= tree.levels.size())
        {
            return true;
        }
        const unsigned int byte = tree.levels[static_cast<std::size_t>(depth)].bytes[node];
        const std::uint32_t first = firstChild[static_cast<std::size_t>(depth)][node];
        const float childHalf = halfSize * 0.5f;
        const float widened = QELVizWidenedHalf(childHalf, depth + 1, unit);
        bool passed = false;
        for (int round = 0; round < 2 && !passed; ++round)
        {
            const float testChild = round == 0 ? childHalf : widened;
            for (unsigned int k = 0; k < 8; ++k)
            {
                if (((byte >> k) & 1u) == 0)
                {
                    continue;
                }
                QELMathPointf c;
                float h = 0.0f;
                ComputeChildPosition(static_cast<int>(k), center, halfSize, c, h);
                const std::uint32_t child =
                    first + static_cast<std::uint32_t>(__builtin_popcount(byte & ((1u << k) - 1u)));
                passed = Walk(t, c, h, testChild, depth + 1, child, inside, best) || passed;
            }
            passed = passed || (round == 0 && AbsentChildPasses(t, center, halfSize, byte, inside));
        }
        return true;
    }

    // Whether an octant the tree has no node in passes its own test: then the tree did not
    // widen. Only a partition's own tree lacks such nodes; elsewhere none passes.
    static bool AbsentChildPasses(const Triangle& t, const QELMathPointf& center, float halfSize,
                                  unsigned int byte, bool inside)
    {
        for (unsigned int k = 0; k < 8; ++k)
        {
            if (((byte >> k) & 1u) != 0)
            {
                continue;
            }
            QELMathPointf c;
            float h = 0.0f;
            ComputeChildPosition(static_cast<int>(k), center, halfSize, c, h);
            bool childInside = false;
            if (Passes(t, c, h, inside, childInside))
            {
                return true;
            }
        }
        return false;
    }
};

std::vector<std::vector<std::uint32_t>> FirstChildren(const PartTree& tree)
{
    std::vector<std::vector<std::uint32_t>> first(tree.levels.size());
    for (std::size_t L = 0; L < tree.levels.size(); ++L)
    {
        first[L].resize(tree.levels[L].Size());
        std::uint32_t next = 0;
        for (std::size_t n = 0; n < first[L].size(); ++n)
        {
            first[L][n] = next;
            next += static_cast<std::uint32_t>(__builtin_popcount(tree.levels[L].bytes[n]));
        }
    }
    return first;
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
        cells += static_cast<std::size_t>(__builtin_popcount(byte));
    }
    return cells;
}

} // namespace

bool FindFinestWinners(const PartTree& tree, const TriangleSoup& soup,
                       const QELVizVoxelTree::FaceClamp& clamp, const QELMathPointf& center,
                       float halfSize, int nbLevels, unsigned int workers,
                       std::vector<std::uint32_t>& winners)
{
    const std::size_t cells = FinestCount(tree, nbLevels);
    winners.assign(cells, 0);
    if (cells == 0)
    {
        return true;
    }
    const std::vector<std::vector<std::uint32_t>> first = FirstChildren(tree);
    const FinestWalk walk{tree, first, nbLevels, QELVizRoundingUnit(center, halfSize)};
    const std::size_t nbTriangles = soup.Size();
    const std::size_t runs = std::max<std::size_t>(1, std::min<std::size_t>(workers, nbTriangles));
    std::vector<Best> bests(runs);
    const bool walked = ParallelFor(
        runs, static_cast<unsigned int>(runs),
        [&](std::size_t run)
        {
            Best& best = bests[run];
            best.weights.assign(cells, 0.0f);
            best.keys.assign(cells, 0);
            for (std::size_t t = nbTriangles * run / runs; t < nbTriangles * (run + 1) / runs; ++t)
            {
                Triangle triangle;
                std::copy(&soup.vertices[9 * t], &soup.vertices[9 * t] + 9, triangle.v);
                clamp.Apply(triangle.v);
                triangle.weight = QELVizVoxelTree::FaceClamp::Area(triangle.v);
                // A triangle of no positive area wins no cell (NaN included).
                if (!(triangle.weight > 0.0f))
                {
                    continue;
                }
                const float* v = triangle.v;
                for (int a = 0; a < 3; ++a)
                {
                    triangle.low[a] = std::min({v[a], v[3 + a], v[6 + a]});
                    triangle.high[a] = std::max({v[a], v[3 + a], v[6 + a]});
                }
                triangle.key = static_cast<std::uint32_t>(t + 1);
                static_cast<void>(
                    walk.Walk(triangle, center, halfSize, halfSize, 0, 0, true, best));
            }
            return true;
        });
    if (!walked)
    {
        return false;
    }
    Best& joined = bests[0];
    for (std::size_t run = 1; run < runs; ++run)
    {
        for (std::size_t cell = 0; cell < cells; ++cell)
        {
            if (bests[run].keys[cell] != 0)
            {
                joined.Offer(cell, bests[run].weights[cell], bests[run].keys[cell]);
            }
        }
    }
    winners = std::move(joined.keys);
    return true;
}

namespace
{

// The names from the root down to `node`, the unnamed left out.
std::vector<std::string> NamePath(const ScenePartSource& parts, std::uint32_t node)
{
    std::vector<std::string> names;
    for (std::int32_t at = static_cast<std::int32_t>(node); at >= 0;
         at = parts.nodes[static_cast<std::size_t>(at)].parent)
    {
        const std::string& name = parts.nodes[static_cast<std::size_t>(at)].name;
        if (!name.empty())
        {
            names.push_back(name);
        }
    }
    std::reverse(names.begin(), names.end());
    return names;
}

CellPart PartOf(const ScenePartSource& parts, std::uint32_t node)
{
    const std::vector<std::string> names = NamePath(parts, node);
    CellPart part;
    for (const std::string& name : names)
    {
        part.path += (part.path.empty() ? "" : "/") + name;
    }
    part.name = names.empty() ? std::string() : names.back();
    return part;
}

// Per instance: its part and colour indices (0 = none) in `a`'s tables, which it fills.
struct InstanceCells
{
    std::vector<std::uint32_t> part;
    std::vector<std::uint32_t> color;
};

InstanceCells Tables(const ScenePartSource& parts, CellAttributes& a)
{
    const std::size_t nbInstances = parts.instances.size();
    std::vector<std::uint32_t> partOfNode(parts.nodes.size(), 0);
    for (const ScenePartSource::Instance& instance : parts.instances)
    {
        partOfNode[instance.node] = 1;
    }
    for (std::size_t node = 0; node < partOfNode.size(); ++node)
    {
        if (partOfNode[node] != 0)
        {
            a.parts.push_back(PartOf(parts, static_cast<std::uint32_t>(node)));
            partOfNode[node] = static_cast<std::uint32_t>(a.parts.size());
        }
    }
    InstanceCells cells{std::vector<std::uint32_t>(nbInstances, 0),
                        std::vector<std::uint32_t>(nbInstances, 0)};
    for (std::size_t i = 0; i < nbInstances; ++i)
    {
        const ScenePartSource::Instance& instance = parts.instances[i];
        cells.part[i] = partOfNode[instance.node];
        CellPart& part = a.parts[cells.part[i] - 1];
        if (instance.hasColor)
        {
            a.colors.push_back(instance.rgba);
            if (!part.hasColor)
            {
                part.hasColor = true;
                part.rgba = instance.rgba;
            }
        }
    }
    std::sort(a.colors.begin(), a.colors.end());
    a.colors.erase(std::unique(a.colors.begin(), a.colors.end()), a.colors.end());
    for (std::size_t i = 0; i < nbInstances; ++i)
    {
        if (parts.instances[i].hasColor)
        {
            const auto at =
                std::lower_bound(a.colors.begin(), a.colors.end(), parts.instances[i].rgba);
            cells.color[i] = static_cast<std::uint32_t>(at - a.colors.begin()) + 1u;
        }
    }
    return cells;
}

// Fills list `list` from the winning keys (soup index + 1, 0 = none).
void FillList(const std::vector<std::uint32_t>& keys, const DrawRuns& runs,
              const InstanceCells& instances, std::size_t list, CellAttributes& a)
{
    a.partOf[list].assign(keys.size(), 0);
    a.colorOf[list].assign(keys.size(), 0);
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        if (keys[i] == 0)
        {
            continue;
        }
        const std::uint64_t triangle = keys[i] - 1u;
        const auto run =
            std::upper_bound(runs.runs.begin(), runs.runs.end(), triangle,
                             [](std::uint64_t t, const DrawRuns::Run& r) { return t < r.end; });
        if (run == runs.runs.end() || run->instance >= instances.part.size())
        {
            continue; // drawn outside the scene build (the built-in sample)
        }
        a.partOf[list][i] = instances.part[run->instance];
        a.colorOf[list][i] = instances.color[run->instance];
    }
}

} // namespace

CellAttributes BuildCellAttributes(const PartTree& tree, const std::vector<std::uint32_t>& finest,
                                   const DrawRuns& runs, const ScenePartSource& parts)
{
    CellAttributes a;
    a.present = true;
    const InstanceCells instances = Tables(parts, a);
    a.partOf.resize(tree.levels.size() + 1);
    a.colorOf.resize(tree.levels.size() + 1);
    for (std::size_t L = 0; L < tree.levels.size(); ++L)
    {
        FillList(tree.levels[L].triangles, runs, instances, L, a);
    }
    FillList(finest, runs, instances, tree.levels.size(), a);
    return a;
}
