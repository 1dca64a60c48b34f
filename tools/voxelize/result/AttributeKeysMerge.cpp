// The keys' merge: the cursors of the inputs that hold a node, per depth, as in MergeParts;
// below the last level the finest cells, numbered as the last level's set bits.
#include "result/AttributeKeysMerge.h"

#include "result/PartTree.h"
#include "result/PartWalk.h"

namespace
{

// Appends to `out` the winning key of the cursors `here`; returns the OR of their bytes.
unsigned int MergeKey(const std::vector<const PartTree*>& trees,
                      const std::vector<const AttributeKeys*>& keys,
                      const std::vector<std::vector<std::uint32_t>>& modelMaps, unsigned int depth,
                      const std::vector<PartCursor>& here, std::vector<CellKey>& out)
{
    CellKey best;
    bool won = false;
    unsigned int byte = 0;
    for (const PartCursor& c : here)
    {
        CellKey key = keys[c.input]->lists[depth][c.node];
        key.model = key.triangle == 0 ? 0 : modelMaps[c.input][key.model];
        if (!won ||
            WinsNode(key.weight, key.model, key.triangle, best.weight, best.model, best.triangle))
        {
            won = true;
            best = key;
        }
        const PartTree& tree = *trees[c.input];
        byte |= depth < tree.levels.size() ? tree.levels[depth].bytes[c.node] : 0u;
    }
    out.push_back(best);
    return byte;
}

} // namespace

AttributeKeys MergeAttributeKeys(const std::vector<const PartTree*>& trees,
                                 const std::vector<const AttributeKeys*>& keys,
                                 const std::vector<std::vector<std::uint32_t>>& modelMaps,
                                 std::size_t nbModels, unsigned int nbLevels,
                                 std::size_t mergedLevels)
{
    AttributeKeys out;
    out.present = true;
    out.models.resize(nbModels);
    out.lists.resize(static_cast<std::size_t>(nbLevels) + 1);
    for (std::size_t i = 0; i < trees.size(); ++i)
    {
        for (std::size_t m = 0; m < keys[i]->models.size(); ++m)
        {
            out.models[modelMaps[i][m]] = keys[i]->models[m];
        }
    }
    PartWalk walk(trees, static_cast<std::size_t>(nbLevels) + 1);
    if (walk.Empty())
    {
        out.lists[0].push_back(CellKey()); // the root of no triangles
    }
    else
    {
        walk.Run([&](unsigned int depth, const std::vector<PartCursor>& here)
                 { return MergeKey(trees, keys, modelMaps, depth, here, out.lists[depth]); });
    }
    out.lists.resize(mergedLevels + 1);
    return out;
}
