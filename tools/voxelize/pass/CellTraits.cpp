// The parts and their paths from the scene's nodes, and the cells' centres from the root
// down.
#include "pass/CellTraits.h"

#include "result/PartTree.h"

#include <string>

namespace
{

// The parts of `a`, and each instance's part index (0 = none).
std::vector<std::uint32_t> PartTable(const ScenePartSource& parts, CellAttributes& a)
{
    // Used twice: first as a mark on the nodes that draw instances, then as each such node's part
    // index + 1. Every instance.node must be an index into parts.nodes.
    std::vector<std::uint32_t> partOfNode(parts.nodes.size(), 0);
    for (const ScenePartSource::Instance& instance : parts.instances)
    {
        partOfNode[instance.node] = 1;
    }
    // Going by node rather than by instance fixes the order of the parts. Instances on nodes 5, 2,
    // 5 make node 2 part 1 and node 5 part 2, so partOfInstance is {2, 1, 2}.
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
        // The first coloured instance of a part, in instance order, sets its colour; later ones do
        // not replace it.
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
    // Entry 0 is the root alone and entry L + 1 the children of level L, so the last entry holds
    // the finest cells.
    std::vector<std::vector<QELMathPointf>> centres;
    centres.reserve(tree.levels.size() + 1);
    centres.push_back(std::vector<QELMathPointf>(1, geometry.center));
    float half = geometry.halfSize;
    for (const PartLevel& level : tree.levels)
    {
        // A reference into centres, so the push_back of children must wait until the loop is done
        // with it.
        const std::vector<QELMathPointf>& parents = centres.back();
        std::vector<QELMathPointf> children;
        const float childHalf = half * 0.5f;
        // Children are appended by parent, then by ascending octant: the order of the set bits,
        // which lets a centre and a key share one index.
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
                    // Bit a of k picks the side on axis a. Octant 5 of a root at the origin with
                    // half 4 is centred at (2, -2, 2).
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

// Climbs until a negative parent, so the parent links must not form a loop. Names are gathered
// nearest first and joined in reverse: "car", an unnamed node, then "wheel" give the path
// "car/wheel" and the name "wheel". An unnamed node takes its nearest named ancestor's name; with
// no names at all, both stay empty.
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

// PartTable fills table while partOfInstance is being initialised, so table must be declared
// before it. When centres are not needed there is still one empty list per level plus the finest,
// so indexing by list stays valid.
TraitSetup::TraitSetup(const PartTree& tree, const ScenePartSource& parts,
                       const CellGeometry& geometry)
    : partOfInstance(PartTable(parts, table)),
      // Only vertex colours and textures need the cells' centres.
      centres(parts.corners.empty() && parts.textured.empty()
                  ? std::vector<std::vector<QELMathPointf>>(tree.levels.size() + 1)
                  : CellCentres(tree, geometry))
{
}
