// The keys' merge: the cursors of the inputs that hold a node, per depth, as in MergeParts;
// below the last level the finest cells, numbered as the last level's set bits.
#include "result/AttributeKeysMerge.h"

#include "result/PartTree.h"

namespace
{

struct Cursor
{
    std::size_t input;
    std::uint32_t cell;
};

struct KeyMerger
{
    const std::vector<const PartTree*>& trees;
    const std::vector<const AttributeKeys*>& keys;
    const std::vector<std::vector<std::uint32_t>>& modelMaps;
    unsigned int nbLevels;
    std::vector<std::vector<std::vector<std::uint32_t>>> firstChild; // [input][level][node]
    std::vector<std::vector<Cursor>> scratch;                        // one list per depth
    AttributeKeys& out;

    void Merge(unsigned int depth)
    {
        CellKey best;
        bool won = false;
        unsigned int byte = 0;
        for (const Cursor& c : scratch[depth])
        {
            CellKey key = keys[c.input]->lists[depth][c.cell];
            key.model = key.triangle == 0 ? 0 : modelMaps[c.input][key.model];
            if (!won || WinsNode(key.weight, key.model, key.triangle, best.weight, best.model,
                                 best.triangle))
            {
                won = true;
                best = key;
            }
            const PartTree& tree = *trees[c.input];
            byte |= depth < tree.levels.size() ? tree.levels[depth].bytes[c.cell] : 0u;
        }
        out.lists[depth].push_back(best);
        if (depth >= nbLevels || byte == 0)
        {
            return;
        }
        for (unsigned int k = 0; k < 8; ++k)
        {
            if (((byte >> k) & 1u) == 0)
            {
                continue;
            }
            std::vector<Cursor>& next = scratch[depth + 1];
            next.clear();
            for (const Cursor& c : scratch[depth])
            {
                const unsigned int bits = trees[c.input]->levels[depth].bytes[c.cell];
                if (((bits >> k) & 1u) != 0)
                {
                    const unsigned int below = bits & ((1u << k) - 1u);
                    next.push_back(
                        Cursor{c.input, firstChild[c.input][depth][c.cell] +
                                            static_cast<std::uint32_t>(__builtin_popcount(below))});
                }
            }
            Merge(depth + 1);
        }
    }
};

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
    KeyMerger merger{trees, keys, modelMaps, nbLevels, {}, {}, out};
    merger.firstChild.resize(trees.size());
    merger.scratch.resize(static_cast<std::size_t>(nbLevels) + 1);
    for (std::size_t i = 0; i < trees.size(); ++i)
    {
        for (std::size_t m = 0; m < keys[i]->models.size(); ++m)
        {
            out.models[modelMaps[i][m]] = keys[i]->models[m];
        }
        const PartTree& tree = *trees[i];
        merger.firstChild[i].resize(tree.levels.size());
        for (std::size_t L = 0; L < tree.levels.size(); ++L)
        {
            std::uint32_t next = 0;
            for (const unsigned char byte : tree.levels[L].bytes)
            {
                merger.firstChild[i][L].push_back(next);
                next += static_cast<std::uint32_t>(__builtin_popcount(byte));
            }
        }
        if (!tree.levels.empty())
        {
            merger.scratch[0].push_back(Cursor{i, 0});
        }
    }
    if (merger.scratch[0].empty())
    {
        out.lists[0].push_back(CellKey()); // the root of no triangles
    }
    else
    {
        merger.Merge(0);
    }
    out.lists.resize(mergedLevels + 1);
    return out;
}
