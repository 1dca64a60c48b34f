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

// Per cell of one list: its winner's key with that triangle's part and colour, from the
// winning keys (soup index + 1, 0 = none) and their weights.
struct ListFiller
{
    const DrawRuns& runs;
    const ScenePartSource& parts;
    const std::vector<std::uint32_t>& partOfInstance;
    const CellGeometry& geometry;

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
            if (instance.corners >= 0 && i < centres.size())
            {
                const std::uint64_t first = run == runs.runs.begin() ? 0 : (run - 1)->end;
                const std::vector<std::uint32_t>& corners =
                    parts.corners[static_cast<std::size_t>(instance.corners)];
                const std::size_t inMesh = static_cast<std::size_t>(triangle - first);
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
    // Only vertex colours need the cells' centres.
    const std::vector<std::vector<QELMathPointf>> centres =
        parts.corners.empty() ? std::vector<std::vector<QELMathPointf>>(lists)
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
