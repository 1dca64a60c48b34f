// Level-by-level expansion. Listing each parent's children in octant order,
// parents in order, gives every depth in the same order as the depth-first
// node order of the encoding, so byte i of a level belongs to node i here.
#include "VoxelCells.h"

#include "QELVizVoxelGeometry.h"
#include "VoxelResult.h"

#include <cmath>

namespace
{

// An axis index gains one bit per level, so 63 levels reach at most 2^63 - 1, which fits
// std::uint64_t.
constexpr unsigned int kMaxAddressableLevels = 63;

// A node's integer position counts cells of its own level's grid, from 0 on each axis.
struct Node
{
    std::uint64_t ix, iy, iz;
    QELMathPointf center;
    float halfSize;
};

} // namespace

// The result is built in a local and moved out at the end, so a failure leaves the caller's cells
// untouched.
bool ExtractFinestCells(const TreeSection& tree, CellSet& cells, std::string& error)
{
    CellSet out;
    out.nbLevels = tree.nbLevels;
    const unsigned int n = tree.nbLevels;
    // A tree without usable levels is a success with no cells, not an error.
    if (n == 0 || tree.levels.size() != n)
    {
        cells = std::move(out);
        return true;
    }
    if (n > kMaxAddressableLevels)
    {
        error = "the tree has " + std::to_string(n) + " levels, more than the exports can address";
        return false;
    }
    std::vector<Node> nodes{Node{0, 0, 0, tree.center, tree.halfSize}};
    for (unsigned int depth = 0; depth < n; ++depth)
    {
        const VoxelLevelData& level = tree.levels[depth];
        // Each node needs its own byte and normal, or the indexing below would run past the
        // arrays. The first level must hold exactly one of each, for the root.
        if (level.bytes.size() != nodes.size() || level.normals.size() != nodes.size())
        {
            error = "level " + std::to_string(depth) + " does not match the level above it";
            return false;
        }
        const bool leaves = depth + 1 == n;
        std::vector<Node> children;
        for (std::size_t i = 0; i < nodes.size(); ++i)
        {
            const Node& parent = nodes[i];
            // The normal is stored with the parent, so up to eight finest cells share it.
            const QELMathPointf normal = QELVizDecompressNormal(level.normals[i]);
            for (int k = 0; k < 8; ++k)
            {
                if ((level.bytes[i] & (1u << k)) == 0)
                {
                    continue;
                }
                // Bit 0 of k selects the x half, bit 1 y, bit 2 z: parent (1, 0, 2) with k = 5
                // gives child (3, 0, 5).
                Node child{parent.ix * 2 + static_cast<std::uint64_t>(k & 1),
                           parent.iy * 2 + static_cast<std::uint64_t>((k >> 1) & 1),
                           parent.iz * 2 + static_cast<std::uint64_t>((k >> 2) & 1),
                           QELMathPointf(), 0.0f};
                ComputeChildPosition(k, parent.center, parent.halfSize, child.center,
                                     child.halfSize);
                if (leaves)
                {
                    out.halfSize = child.halfSize;
                    out.cells.push_back(
                        VoxelCell{child.ix, child.iy, child.iz, child.center, normal});
                }
                else
                {
                    children.push_back(child);
                }
            }
        }
        nodes.swap(children);
    }
    if (out.cells.empty())
    {
        // No leaf set the size, so halve the root's n times: 8 with three levels gives 1.
        out.halfSize = std::ldexp(tree.halfSize, -static_cast<int>(n));
    }
    cells = std::move(out);
    return true;
}
