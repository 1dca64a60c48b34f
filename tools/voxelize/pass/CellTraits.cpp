// The parts and their paths from the scene's nodes, the cells' centres from the root down,
// and each winner's instance, part and colour.
#include "pass/CellTraits.h"

#include "pass/CellSample.h"
#include "pass/PartitionedPass.h"
#include "result/PartTree.h"

#include <algorithm>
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

TraitSetup::TraitSetup(const PartTree& tree, const ScenePartSource& parts,
                       const CellGeometry& geometry)
    : partOfInstance(PartTable(parts, table)),
      // Only vertex colours and textures need the cells' centres.
      centres(parts.corners.empty() && parts.textured.empty()
                  ? std::vector<std::vector<QELMathPointf>>(tree.levels.size() + 1)
                  : CellCentres(tree, geometry))
{
}

std::vector<DrawRuns::Run>::const_iterator TraitFinder::RunOf(std::uint64_t triangle) const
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

std::uint64_t TraitFinder::FirstOfRun(std::vector<DrawRuns::Run>::const_iterator run) const
{
    return run == runs.runs.begin() ? 0 : (run - 1)->end;
}

bool TraitFinder::Texel(const ScenePartSource::Instance& instance, std::uint64_t triangle,
                        std::uint64_t inMesh, const QELMathPointf& centre,
                        std::uint32_t& rgba) const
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

CellTraits TraitFinder::Of(std::uint32_t key, const QELMathPointf* centre) const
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
            traits.rgba =
                CornerColor(&geometry.soup.vertices[9 * triangle], &corners[3 * inMesh], *centre);
        }
    }
    return traits;
}
