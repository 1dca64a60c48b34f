// The attribute lists: the winners' instances found by a binary search of the draw runs,
// the parts and their paths from the scene's nodes, the colours collected from the cells
// and sorted so that the table depends on nothing but the cells. The point of a triangle
// nearest a point is the Voronoi-region walk of Ericson, "Real-Time Collision Detection"
// (5.1.5), in double precision.
#include "pass/CellAttributeTable.h"

#include "pass/PartitionedPass.h"
#include "result/PartTree.h"
#include "scene/SceneParts.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace
{

// The parts of `a`, and each instance's part index (0 = none).
std::vector<std::uint32_t> PartTable(const ScenePartSource& parts, CellAttributes& a)
{
    std::vector<std::uint32_t> partOfNode(parts.nodes.size(), 0);
    for (const ScenePartSource::Instance& instance : parts.instances)
    {
        partOfNode[instance.node] = 1;
    }
    for (std::size_t node = 0; node < partOfNode.size(); ++node)
    {
        if (partOfNode[node] != 0)
        {
            a.parts.push_back(NamedPart(parts, static_cast<std::uint32_t>(node)));
            partOfNode[node] = static_cast<std::uint32_t>(a.parts.size());
        }
    }
    std::vector<std::uint32_t> partOfInstance(parts.instances.size(), 0);
    for (std::size_t i = 0; i < parts.instances.size(); ++i)
    {
        const ScenePartSource::Instance& instance = parts.instances[i];
        partOfInstance[i] = partOfNode[instance.node];
        CellPart& part = a.parts[partOfInstance[i] - 1];
        if (instance.hasColor && !part.hasColor)
        {
            part.hasColor = true;
            part.rgba = instance.rgba;
        }
    }
    return partOfInstance;
}

// Barycentric weights of the point of triangle (a, b, c) nearest p.
void NearestWeights(const double a[3], const double b[3], const double c[3], const double p[3],
                    double w[3])
{
    double ab[3], ac[3], ap[3], bp[3], cp[3];
    for (int i = 0; i < 3; ++i)
    {
        ab[i] = b[i] - a[i];
        ac[i] = c[i] - a[i];
        ap[i] = p[i] - a[i];
        bp[i] = p[i] - b[i];
        cp[i] = p[i] - c[i];
    }
    const auto dot = [](const double* x, const double* y)
    { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    const double d1 = dot(ab, ap), d2 = dot(ac, ap), d3 = dot(ab, bp), d4 = dot(ac, bp);
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    const double vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
    const auto set = [w](double u, double v, double t)
    {
        w[0] = u;
        w[1] = v;
        w[2] = t;
    };
    if (d1 <= 0.0 && d2 <= 0.0)
    {
        set(1, 0, 0);
    }
    else if (d3 >= 0.0 && d4 <= d3)
    {
        set(0, 1, 0);
    }
    else if (d6 >= 0.0 && d5 <= d6)
    {
        set(0, 0, 1);
    }
    else if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0)
    {
        const double v = d1 / (d1 - d3);
        set(1 - v, v, 0);
    }
    else if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0)
    {
        const double t = d2 / (d2 - d6);
        set(1 - t, 0, t);
    }
    else if (va <= 0.0 && d4 - d3 >= 0.0 && d5 - d6 >= 0.0)
    {
        const double t = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        set(0, 1 - t, t);
    }
    else
    {
        const double sum = va + vb + vc;
        set(va / sum, vb / sum, vc / sum); // inside the face; a degenerate face has no area
    }
}

// The corners' colours weighted at the point of the triangle nearest the cell's centre.
std::uint32_t CornerColor(const float vertices[9], const std::uint32_t corners[3],
                          const QELMathPointf& cell)
{
    double v[3][3];
    for (int i = 0; i < 9; ++i)
    {
        v[i / 3][i % 3] = static_cast<double>(vertices[i]);
    }
    const double p[3] = {static_cast<double>(cell.x), static_cast<double>(cell.y),
                         static_cast<double>(cell.z)};
    double w[3];
    NearestWeights(v[0], v[1], v[2], p, w);
    std::uint32_t rgba = 0;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        double channel = 0.0;
        for (int k = 0; k < 3; ++k)
        {
            channel += w[k] * static_cast<double>((corners[k] >> shift) & 0xFFu);
        }
        const double rounded = std::isfinite(channel) ? std::round(channel) : 0.0;
        rgba |= static_cast<std::uint32_t>(std::min(255.0, std::max(0.0, rounded))) << shift;
    }
    return rgba;
}

// The centres of every list's cells, from the root down as ComputeChildPosition places them.
std::vector<std::vector<QELMathPointf>> CellCentres(const PartTree& tree,
                                                    const CellGeometry& geometry)
{
    std::vector<std::vector<QELMathPointf>> centres;
    centres.reserve(tree.levels.size() + 1);
    centres.push_back(std::vector<QELMathPointf>(1, geometry.center));
    float half = geometry.halfSize;
    for (const PartLevel& level : tree.levels)
    {
        const std::vector<QELMathPointf>& parents = centres.back();
        std::vector<QELMathPointf> children;
        const float childHalf = half * 0.5f;
        for (std::size_t n = 0; n < level.Size() && n < parents.size(); ++n)
        {
            for (unsigned int k = 0; k < 8; ++k)
            {
                if (((level.bytes[n] >> k) & 1u) == 0)
                {
                    continue;
                }
                QELMathPointf c = parents[n];
                for (unsigned int a = 0; a < 3; ++a)
                {
                    c[a] = ((k >> a) & 1u) != 0 ? c[a] + childHalf : c[a] - childHalf;
                }
                children.push_back(c);
            }
        }
        centres.push_back(std::move(children));
        half = childHalf;
    }
    return centres;
}

// What a cell takes from its winning triangle.
struct CellTraits
{
    std::uint32_t part = 0; // index + 1 in the parts, 0 = none
    bool hasColor = false;
    std::uint32_t rgba = 0;
};

// The cells' part and colour from their winning keys (soup index + 1, 0 = none).
struct TraitFinder
{
    const DrawRuns& runs;
    const ScenePartSource& parts;
    const std::vector<std::uint32_t>& partOfInstance;
    const CellGeometry& geometry;
    mutable std::size_t lastRun = 0; // neighbouring cells mostly share their instance

    // The run drawing soup triangle `triangle`, or the end.
    std::vector<DrawRuns::Run>::const_iterator RunOf(std::uint64_t triangle) const
    {
        const auto& all = runs.runs;
        if (lastRun < all.size() && triangle < all[lastRun].end &&
            (lastRun == 0 || triangle >= all[lastRun - 1].end))
        {
            return all.begin() + static_cast<std::ptrdiff_t>(lastRun);
        }
        const auto run =
            std::upper_bound(all.begin(), all.end(), triangle,
                             [](std::uint64_t t, const DrawRuns::Run& r) { return t < r.end; });
        lastRun = static_cast<std::size_t>(run - all.begin());
        return run;
    }

    // The traits of a cell won by `key`, centred at `centre` (null when no list of centres
    // was made: nothing has vertex colours).
    CellTraits Of(std::uint32_t key, const QELMathPointf* centre) const
    {
        CellTraits traits;
        const std::uint64_t triangle = key - 1u;
        const auto run = RunOf(triangle);
        if (run == runs.runs.end() || run->instance >= parts.instances.size())
        {
            return traits; // drawn outside the scene build (the built-in sample)
        }
        const ScenePartSource::Instance& instance = parts.instances[run->instance];
        traits.part = partOfInstance[run->instance];
        traits.hasColor = instance.hasColor;
        traits.rgba = instance.rgba;
        if (instance.corners >= 0 && centre != nullptr)
        {
            const std::uint64_t first = run == runs.runs.begin() ? 0 : (run - 1)->end;
            const std::vector<std::uint32_t>& corners =
                parts.corners[static_cast<std::size_t>(instance.corners)];
            const std::size_t inMesh = static_cast<std::size_t>(triangle - first);
            if (3 * inMesh + 2 < corners.size())
            {
                traits.hasColor = true;
                traits.rgba = CornerColor(&geometry.soup.vertices[9 * triangle],
                                          &corners[3 * inMesh], *centre);
            }
        }
        return traits;
    }

    // Calls visit(i, traits) for every cell of one list that a triangle won.
    template <class Visit>
    void Each(const std::vector<std::uint32_t>& keys, const std::vector<QELMathPointf>& centres,
              Visit visit) const
    {
        for (std::size_t i = 0; i < keys.size(); ++i)
        {
            if (keys[i] != 0)
            {
                visit(i, Of(keys[i], i < centres.size() ? &centres[i] : nullptr));
            }
        }
    }
};

// Each colour numbered as it first comes; Sorted() then gives the colours ascending and each
// first number's place among them.
class ColorNumbers
{
public:
    std::uint32_t Number(std::uint32_t rgba)
    {
        if (_last == 0 || _colors[_last - 1] != rgba)
        {
            const auto found =
                _numbers.emplace(rgba, static_cast<std::uint32_t>(_colors.size() + 1));
            if (found.second)
            {
                _colors.push_back(rgba);
            }
            _last = found.first->second;
        }
        return _last;
    }

    // The colours ascending; places[n - 1] is the index + 1 among them of number n.
    std::vector<std::uint32_t> Sorted(std::vector<std::uint32_t>& places) const
    {
        std::vector<std::uint32_t> sorted = _colors;
        std::sort(sorted.begin(), sorted.end());
        places.resize(_colors.size());
        for (std::size_t n = 0; n < _colors.size(); ++n)
        {
            const auto at = std::lower_bound(sorted.begin(), sorted.end(), _colors[n]);
            places[n] = static_cast<std::uint32_t>(at - sorted.begin()) + 1u;
        }
        return sorted;
    }

private:
    std::unordered_map<std::uint32_t, std::uint32_t> _numbers;
    std::vector<std::uint32_t> _colors; // by number - 1
    std::uint32_t _last = 0;
};

// The winners of each list: the tree's nodes, then the finest cells.
struct ListWinners
{
    const PartTree& tree;
    const FinestWinners& finest;

    std::size_t Count() const { return tree.levels.size() + 1; }
    const std::vector<std::uint32_t>& Keys(std::size_t list) const
    {
        return list < tree.levels.size() ? tree.levels[list].triangles : finest.keys;
    }
    const std::vector<float>& Weights(std::size_t list) const
    {
        return list < tree.levels.size() ? tree.levels[list].weights : finest.weights;
    }
};

// The parts table, the finder over it and, where vertex colours need them, the cells' centres.
struct TraitSetup
{
    CellAttributes table;
    std::vector<std::uint32_t> partOfInstance;
    std::vector<std::vector<QELMathPointf>> centres;

    TraitSetup(const PartTree& tree, const ScenePartSource& parts, const CellGeometry& geometry)
        : partOfInstance(PartTable(parts, table)),
          centres(parts.corners.empty()
                      ? std::vector<std::vector<QELMathPointf>>(tree.levels.size() + 1)
                      : CellCentres(tree, geometry))
    {
    }
};

} // namespace

CellPart NamedPart(const ScenePartSource& parts, std::uint32_t node)
{
    std::vector<const std::string*> names;
    for (std::int32_t at = static_cast<std::int32_t>(node); at >= 0;
         at = parts.nodes[static_cast<std::size_t>(at)].parent)
    {
        const std::string& name = parts.nodes[static_cast<std::size_t>(at)].name;
        if (!name.empty())
        {
            names.push_back(&name);
        }
    }
    CellPart part;
    for (auto name = names.rbegin(); name != names.rend(); ++name)
    {
        part.path += (part.path.empty() ? "" : "/") + **name;
    }
    part.name = names.empty() ? std::string() : *names.front();
    return part;
}

AttributeKeys BuildCellKeys(const PartTree& tree, const FinestWinners& finest, const DrawRuns& runs,
                            const ScenePartSource& parts, const CellGeometry& geometry)
{
    TraitSetup setup(tree, parts, geometry);
    const TraitFinder finder{runs, parts, setup.partOfInstance, geometry};
    const ListWinners winners{tree, finest};
    AttributeKeys keys;
    keys.present = true;
    keys.models.push_back(std::move(setup.table.parts));
    keys.lists.resize(winners.Count());
    for (std::size_t list = 0; list < winners.Count(); ++list)
    {
        const std::vector<std::uint32_t>& won = winners.Keys(list);
        const std::vector<float>& weights = winners.Weights(list);
        std::vector<CellKey>& out = keys.lists[list];
        out.assign(won.size(), CellKey());
        finder.Each(won, setup.centres[list],
                    [&](std::size_t i, const CellTraits& traits) {
                        out[i] = CellKey{weights[i],      0,          won[i], traits.part,
                                         traits.hasColor, traits.rgba};
                    });
    }
    return keys;
}

CellAttributes BuildCellAttributes(const PartTree& tree, const FinestWinners& finest,
                                   const DrawRuns& runs, const ScenePartSource& parts,
                                   const CellGeometry& geometry)
{
    TraitSetup setup(tree, parts, geometry);
    const TraitFinder finder{runs, parts, setup.partOfInstance, geometry};
    const ListWinners winners{tree, finest};
    CellAttributes a = std::move(setup.table);
    a.present = true;
    a.partOf.resize(winners.Count());
    a.colorOf.resize(winners.Count());
    ColorNumbers numbers;
    for (std::size_t list = 0; list < winners.Count(); ++list)
    {
        const std::vector<std::uint32_t>& won = winners.Keys(list);
        std::vector<std::uint32_t>& partOf = a.partOf[list];
        std::vector<std::uint32_t>& colorOf = a.colorOf[list];
        partOf.assign(won.size(), 0);
        colorOf.assign(won.size(), 0);
        finder.Each(won, setup.centres[list],
                    [&](std::size_t i, const CellTraits& traits)
                    {
                        partOf[i] = traits.part;
                        colorOf[i] = traits.hasColor ? numbers.Number(traits.rgba) : 0u;
                    });
    }
    std::vector<std::uint32_t> places;
    a.colors = numbers.Sorted(places);
    for (std::vector<std::uint32_t>& list : a.colorOf)
    {
        for (std::uint32_t& color : list)
        {
            color = color != 0 ? places[color - 1] : 0u;
        }
    }
    return a;
}
