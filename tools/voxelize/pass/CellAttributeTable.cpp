// The attribute lists from the winners' traits (CellTraits.h): the keys as they are, or the
// section at once, its colours collected from the cells and sorted so that the table
// depends on nothing but the cells.
#include "pass/CellAttributeTable.h"

#include "pass/CellTraits.h"
#include "result/PartTree.h"

#include <algorithm>
#include <unordered_map>

namespace
{

// Each colour numbered as it first comes; Sorted() then gives the colours ascending and each
// first number's place among them.
class ColorNumbers
{
public:
    // Numbers start at 1, which leaves 0 free to mean no colour. A repeat of the previous colour
    // is answered from _last without a hash lookup. Colours 0x30, 0x10, 0x30 get the numbers 1, 2,
    // 1.
    std::uint32_t Number(std::uint32_t rgba)
    {
        if (_last == 0 || _colors[_last - 1] != rgba)
        {
            // emplace leaves an existing entry alone, so a known colour keeps its number. The size
            // is read before the push_back below, so a new number is the colour's index + 1 in
            // _colors.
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
        // Sorted as a copy, since _colors has to stay in number order for the loop that fills
        // places.
        std::vector<std::uint32_t> sorted = _colors;
        std::sort(sorted.begin(), sorted.end());
        places.resize(_colors.size());
        for (std::size_t n = 0; n < _colors.size(); ++n)
        {
            // _colors holds no duplicates, so lower_bound lands on the colour's one position. With
            // 0x30 as number 1 and 0x10 as number 2, places becomes {2, 1}.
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

    // The last list, at index levels.size(), is the finest cells'; Keys() and Weights() fall
    // through to it.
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

} // namespace

AttributeKeys BuildCellKeys(const PartTree& tree, const FinestWinners& finest, const DrawRuns& runs,
                            const ScenePartSource& parts, const CellGeometry& geometry)
{
    TraitSetup setup(tree, parts, geometry);
    const TraitFinder finder{runs, parts, setup.partOfInstance, geometry};
    const ListWinners winners{tree, finest};
    AttributeKeys keys;
    keys.present = true;
    // Takes only the parts out of setup; partOfInstance and centres are still needed below.
    keys.models.push_back(std::move(setup.table.parts));
    keys.lists.resize(winners.Count());
    for (std::size_t list = 0; list < winners.Count(); ++list)
    {
        const std::vector<std::uint32_t>& won = winners.Keys(list);
        const std::vector<float>& weights = winners.Weights(list);
        std::vector<CellKey>& out = keys.lists[list];
        // Sized before the callback runs, because it writes by index; a cell it is not called for
        // keeps a default key. weights must be as long as won.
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
    // One numbering shared by every list, so a colour has the same number in the levels and in the
    // finest cells. Number() changes it without a lock, so the callbacks must come one at a time.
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
                        // A colour whose rgba is 0 still gets a number of its own, so it stays
                        // distinct from no colour.
                        colorOf[i] = traits.hasColor ? numbers.Number(traits.rgba) : 0u;
                    });
    }
    std::vector<std::uint32_t> places;
    // Places are known only once every list has added its colours, so colorOf holds first-come
    // numbers until the loop below rewrites them.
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
