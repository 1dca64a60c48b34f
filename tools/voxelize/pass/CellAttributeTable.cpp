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

// Per cell of one list: its winner's key with that triangle's part and colour, from the
// winning keys (soup index + 1, 0 = none) and their weights.
struct ListFiller
{
    const DrawRuns& runs;
    const ScenePartSource& parts;
    const std::vector<std::uint32_t>& partOfInstance;
    const CellGeometry& geometry;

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

    void Fill(const std::vector<std::uint32_t>& keys, const std::vector<float>& weights,
              const std::vector<QELMathPointf>& centres, std::vector<CellKey>& out) const
    {
        out.assign(keys.size(), CellKey());
        for (std::size_t i = 0; i < keys.size(); ++i)
        {
            if (keys[i] == 0)
            {
                continue;
            }
            CellKey& key = out[i];
            key.weight = weights[i];
            key.triangle = keys[i];
            const std::uint64_t triangle = keys[i] - 1u;
            const auto run =
                std::upper_bound(runs.runs.begin(), runs.runs.end(), triangle,
                                 [](std::uint64_t t, const DrawRuns::Run& r) { return t < r.end; });
            if (run == runs.runs.end() || run->instance >= parts.instances.size())
            {
                continue; // drawn outside the scene build (the built-in sample)
            }
            const ScenePartSource::Instance& instance = parts.instances[run->instance];
            key.part = partOfInstance[run->instance];
            key.hasColor = instance.hasColor;
            key.rgba = instance.rgba;
            if (instance.textured >= 0 && i < centres.size() &&
                Texel(instance, triangle, triangle - FirstOfRun(run), centres[i], key.rgba))
            {
                key.hasColor = true;
            }
            else if (instance.corners >= 0 && i < centres.size())
            {
                const std::vector<std::uint32_t>& corners =
                    parts.corners[static_cast<std::size_t>(instance.corners)];
                const std::size_t inMesh = static_cast<std::size_t>(triangle - FirstOfRun(run));
                if (3 * inMesh + 2 < corners.size())
                {
                    key.hasColor = true;
                    key.rgba = CornerColor(&geometry.soup.vertices[9 * triangle],
                                           &corners[3 * inMesh], centres[i]);
                }
            }
        }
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
    AttributeKeys keys;
    keys.present = true;
    CellAttributes table;
    const std::vector<std::uint32_t> partOfInstance = PartTable(parts, table);
    keys.models.push_back(std::move(table.parts));
    const std::size_t lists = tree.levels.size() + 1;
    // Only vertex colours and textures need the cells' centres.
    const std::vector<std::vector<QELMathPointf>> centres =
        parts.corners.empty() && parts.textured.empty()
            ? std::vector<std::vector<QELMathPointf>>(lists)
            : CellCentres(tree, geometry);
    const ListFiller filler{runs, parts, partOfInstance, geometry};
    keys.lists.resize(lists);
    for (std::size_t list = 0; list < lists; ++list)
    {
        const bool node = list < tree.levels.size();
        filler.Fill(node ? tree.levels[list].triangles : finest.keys,
                    node ? tree.levels[list].weights : finest.weights, centres[list],
                    keys.lists[list]);
    }
    return keys;
}
