// The attribute lists: the winners' instances found by a binary search of the draw runs,
// the parts and their paths from the scene's nodes, the colours collected from the cells
// and sorted so that the table depends on nothing but the cells; what a cell samples of
// its triangle is CellSample's.
#include "pass/CellAttributeTable.h"

#include "pass/CellSample.h"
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

    // The first soup triangle of the run.
    std::uint64_t FirstOfRun(std::vector<DrawRuns::Run>::const_iterator run) const
    {
        return run == runs.runs.begin() ? 0 : (run - 1)->end;
    }

    // The texel of the instance's texture at the cell's centre on soup triangle `triangle`,
    // the mesh's triangle `inMesh`; false when the mesh has no such triangle.
    bool Texel(const ScenePartSource::Instance& instance, std::uint64_t triangle,
               std::uint64_t inMesh, const QELMathPointf& centre, std::uint32_t& rgba) const
    {
        const ScenePartSource::Textured& textured =
            parts.textured[static_cast<std::size_t>(instance.textured)];
        const std::size_t at = 6 * static_cast<std::size_t>(inMesh);
        if (at + 5 >= textured.uvs.size())
        {
            return false;
        }
        rgba = TextureColor(&geometry.soup.vertices[9 * triangle], &textured.uvs[at],
                            parts.textures[textured.texture], textured.wrap, centre);
        return true;
    }

    // The traits of a cell won by `key`, centred at `centre` (null when no list of centres
    // was made: nothing has vertex colours or a texture).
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
        if (instance.textured >= 0 && centre != nullptr &&
            Texel(instance, triangle, triangle - FirstOfRun(run), *centre, traits.rgba))
        {
            traits.hasColor = true;
        }
        else if (instance.corners >= 0 && centre != nullptr)
        {
            const std::vector<std::uint32_t>& corners =
                parts.corners[static_cast<std::size_t>(instance.corners)];
            const std::size_t inMesh = static_cast<std::size_t>(triangle - FirstOfRun(run));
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
          // Only vertex colours and textures need the cells' centres.
          centres(parts.corners.empty() && parts.textured.empty()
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
