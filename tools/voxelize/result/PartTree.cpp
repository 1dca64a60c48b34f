// Extraction of a partition's nodes from a voxel tree through its read-only views,
// and the merge of partitions: a depth-first walk over every input at once that
// ORs the occupancy bytes and keeps, per node, the heaviest triangle, then the
// lowest (model, triangle) key, which is the tree's own "strictly heavier wins,
// first of equals stays" rule once the keys follow the triangles' order.
#include "result/PartTree.h"

#include "result/PartWalk.h"

#include "QELMathPointf.h"
#include "QELVizVoxelGeometry.h"
#include "QELVizVoxelTree.h"

#include <cmath>

namespace
{

void AppendNode(PartLevel& level, unsigned char byte, unsigned short normal, float weight,
                std::uint32_t model, std::uint32_t triangle)
{
    level.bytes.push_back(byte);
    level.normals.push_back(normal);
    level.weights.push_back(weight);
    level.models.push_back(model);
    level.triangles.push_back(triangle);
}

void Reserve(PartLevel& level, std::size_t count)
{
    level.bytes.reserve(count);
    level.normals.reserve(count);
    level.weights.reserve(count);
    level.models.reserve(count);
    level.triangles.reserve(count);
}

struct Extractor
{
    QELVizVoxelTree& tree;
    const Partition& part;
    const std::vector<unsigned short>& packedNormals;
    unsigned int nbLevels;
    PartTree& out;
    unsigned short emptyNormal;

    // Node `node` of `depth`; `onPath` when its octants so far are the partition's.
    void Walk(unsigned int depth, unsigned int node, bool onPath)
    {
        QELMathPointf raw;
        float weight = 0.0f;
        static_cast<void>(tree.GetNodeNormal(depth, node, raw, weight));
        const std::uint32_t key = DecodeTriangleKey(raw.x, raw.y);
        unsigned char byte = 0;
        int children[8];
        for (int k = 0; k < 8; ++k)
        {
            children[k] = tree.GetChild(depth, node, k);
            // At the partition's depth only the partition itself is kept; above it
            // every node is, and inside it all its subtree.
            const bool kept = depth + 1 < part.depth || depth >= part.depth ||
                              (onPath && static_cast<unsigned int>(k) == part.Octant(depth));
            if (children[k] < 0 || !kept)
            {
                children[k] = -1;
                continue;
            }
            byte = static_cast<unsigned char>(byte | (1u << k));
        }
        const unsigned short normal = key == 0 ? emptyNormal : packedNormals[key - 1];
        AppendNode(out.levels[depth], byte, normal, key == 0 ? 0.0f : weight, 0, key);
        if (depth + 1 >= nbLevels)
        {
            return;
        }
        for (int k = 0; k < 8; ++k)
        {
            if (children[k] >= 0)
            {
                const bool childOnPath = onPath && depth < part.depth &&
                                         static_cast<unsigned int>(k) == part.Octant(depth);
                Walk(depth + 1, static_cast<unsigned int>(children[k]), childOnPath);
            }
        }
    }
};

// Whether node a (of input ia) beats node b for the normal.
bool Beats(float wa, std::uint32_t ma, std::uint32_t ta, float wb, std::uint32_t mb,
           std::uint32_t tb)
{
    if (ta == 0)
    {
        return false;
    }
    if (tb == 0 || wa > wb)
    {
        return true;
    }
    return wa == wb && (ma < mb || (ma == mb && ta < tb));
}

// Appends to `out` the union's node that the cursors `here` hold: the OR of their bytes
// and the winning triangle. Returns the byte.
unsigned char MergeNode(const std::vector<const PartTree*>& inputs,
                        const std::vector<std::vector<std::uint32_t>>& modelMaps,
                        unsigned int depth, const std::vector<PartCursor>& here, PartLevel& out)
{
    unsigned char byte = 0;
    bool won = false;
    float weight = 0.0f;
    std::uint32_t model = 0;
    std::uint32_t triangle = 0;
    unsigned short normal = 0;
    for (const PartCursor& c : here)
    {
        const PartLevel& level = inputs[c.input]->levels[depth];
        byte = static_cast<unsigned char>(byte | level.bytes[c.node]);
        const std::uint32_t t = level.triangles[c.node];
        const std::uint32_t m = t == 0 ? 0 : modelMaps[c.input][level.models[c.node]];
        const float w = level.weights[c.node];
        if (!won || Beats(w, m, t, weight, model, triangle))
        {
            won = true;
            weight = t == 0 ? 0.0f : w;
            model = m;
            triangle = t;
            normal = level.normals[c.node];
        }
    }
    AppendNode(out, byte, normal, weight, model, triangle);
    return byte;
}

} // namespace

bool WinsNode(float wa, std::uint32_t ma, std::uint32_t ta, float wb, std::uint32_t mb,
              std::uint32_t tb)
{
    return Beats(wa, ma, ta, wb, mb, tb);
}

unsigned short PackRawNormal(const float n[3])
{
    // The tree's encoding, step for step: a zero normal gives a NaN quotient.
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    return QELVizCompressNormal(n[0] / length, n[1] / length, n[2] / length);
}

void EncodeTriangleKey(std::uint32_t index, float normal[3])
{
    const std::uint64_t key = static_cast<std::uint64_t>(index) + 1u;
    normal[0] = static_cast<float>(key >> 16);
    normal[1] = static_cast<float>(key & 0xFFFFu);
    normal[2] = 1.0f;
}

std::uint32_t DecodeTriangleKey(float nx, float ny)
{
    if (!(nx >= 0.0f) || !(ny >= 0.0f))
    {
        return 0;
    }
    return (static_cast<std::uint32_t>(nx) << 16) | static_cast<std::uint32_t>(ny);
}

bool ExtractPart(QELVizVoxelTree& tree, const Partition& part,
                 const std::vector<unsigned short>& packedNormals, PartTree& out)
{
    if (tree.IsOutOfMemory())
    {
        return false;
    }
    const unsigned int nbLevels = tree.GetNbLevels();
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    out.levels.assign(nbLevels, PartLevel());
    // The tree's node counts bound the levels: no growth while they fill.
    for (unsigned int d = 0; d < nbLevels; ++d)
    {
        Reserve(out.levels[d], d == 0 ? 1u : tree.GetNbBoxes(d - 1));
    }
    Extractor extractor{tree, part, packedNormals, nbLevels, out, PackRawNormal(zero)};
    if (nbLevels > 0)
    {
        extractor.Walk(0, 0, true);
    }
    while (!out.levels.empty() && out.levels.back().Size() == 0)
    {
        out.levels.pop_back();
    }
    return true;
}

PartWalk::PartWalk(const std::vector<const PartTree*>& inputs, std::size_t depths)
    : inputs_(inputs), firstChild_(inputs.size()), scratch_(depths)
{
    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        const PartTree& tree = *inputs[i];
        firstChild_[i].resize(tree.levels.size());
        for (std::size_t L = 0; L < tree.levels.size(); ++L)
        {
            std::vector<std::uint32_t>& first = firstChild_[i][L];
            first.resize(tree.levels[L].Size());
            std::uint32_t next = 0;
            for (std::size_t n = 0; n < first.size(); ++n)
            {
                first[n] = next;
                next += static_cast<std::uint32_t>(__builtin_popcount(tree.levels[L].bytes[n]));
            }
        }
        if (!tree.levels.empty())
        {
            scratch_[0].push_back(PartCursor{static_cast<std::uint32_t>(i), 0});
        }
    }
}

void MergeParts(const std::vector<const PartTree*>& inputs,
                const std::vector<std::vector<std::uint32_t>>& modelMaps, unsigned int nbLevels,
                PartTree& out)
{
    out.levels.assign(nbLevels, PartLevel());
    if (nbLevels == 0)
    {
        return;
    }
    PartWalk walk(inputs, nbLevels);
    if (walk.Empty())
    {
        // No input: the tree of no triangles, a root without children.
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        AppendNode(out.levels[0], 0, PackRawNormal(zero), 0.0f, 0, 0);
    }
    else
    {
        walk.Run([&](unsigned int depth, const std::vector<PartCursor>& here)
                 { return MergeNode(inputs, modelMaps, depth, here, out.levels[depth]); });
    }
    while (!out.levels.empty() && out.levels.back().Size() == 0)
    {
        out.levels.pop_back();
    }
}

bool PartTreeIsWellFormed(const PartTree& tree, unsigned int nbLevels, std::uint32_t nbModels)
{
    if (tree.levels.empty() || tree.levels.size() > nbLevels || tree.levels[0].Size() != 1)
    {
        return false;
    }
    for (std::size_t L = 0; L < tree.levels.size(); ++L)
    {
        const PartLevel& level = tree.levels[L];
        const std::size_t n = level.Size();
        if (level.normals.size() != n || level.weights.size() != n || level.models.size() != n ||
            level.triangles.size() != n)
        {
            return false;
        }
        std::size_t bits = 0;
        for (std::size_t i = 0; i < n; ++i)
        {
            bits += static_cast<std::size_t>(__builtin_popcount(level.bytes[i]));
            if (level.triangles[i] != 0 && level.models[i] >= nbModels)
            {
                return false;
            }
        }
        const std::size_t below = L + 1 < tree.levels.size() ? tree.levels[L + 1].Size() : 0;
        if (L + 1 < nbLevels && bits != below)
        {
            return false;
        }
    }
    return true;
}
