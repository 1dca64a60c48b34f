// Level-by-level expansion. Listing each parent's children in octant order,
// parents in order, gives every depth in the same order as the depth-first
// node order of the encoding, so byte i of a level belongs to node i here.
#include "result/VoxelCells.h"

#include "QELVizVoxelGeometry.h"
#include "result/VoxelResult.h"

#include <cmath>

namespace
{

// Indices double at each depth. At 63 levels the largest is 2^63 - 1, and the grid side 2^63 still
// fits in 64 bits.
constexpr unsigned int kMaxAddressableLevels = 63;

// One node during the expansion. Its indices count in sides of its own depth, and its half size is
// kept because the children's centres are computed from it.
struct Node
{
    std::uint64_t ix, iy, iz;
    QELMathPointf center;
    float halfSize;
};

// The next depth: each parent's children in octant order, parents in order. With
// `parentNormals`, each child also gets its parent's decoded normal.
void ExpandLevel(const VoxelLevelData& parents, const std::vector<Node>& nodes,
                 std::vector<Node>& children, std::vector<QELMathPointf>* parentNormals)
{
    // Indexes bytes and normals by node without a check: ExtractCells has already compared both
    // sizes with the node count.
    for (std::size_t i = 0; i < nodes.size(); ++i)
    {
        const Node& parent = nodes[i];
        for (int k = 0; k < 8; ++k)
        {
            if ((parents.bytes[i] & (1u << k)) == 0)
            {
                continue;
            }
            // For example, octant 5 of a parent at (3, 1, 0) sets the x and z bits and gives the
            // child (7, 2, 1).
            Node child{parent.ix * 2 + static_cast<std::uint64_t>(k & 1),
                       parent.iy * 2 + static_cast<std::uint64_t>((k >> 1) & 1),
                       parent.iz * 2 + static_cast<std::uint64_t>((k >> 2) & 1), QELMathPointf(),
                       0.0f};
            ComputeChildPosition(k, parent.center, parent.halfSize, child.center, child.halfSize);
            children.push_back(child);
            if (parentNormals != nullptr)
            {
                // Pushed once per child, so this list stays parallel to children.
                parentNormals->push_back(QELVizDecompressNormal(parents.normals[i]));
            }
        }
    }
}

// The cells: leaves take their parent's normal, others their own.
bool AddCells(const TreeSection& tree, unsigned int depth, const std::vector<Node>& nodes,
              const std::vector<QELMathPointf>& parentNormals, CellSet& out, std::string& error)
{
    const bool leaves = depth == tree.nbLevels;
    // The expansion loop has checked only the levels above this depth, so the normals read here
    // need their own check. Leaves have no entry in levels at all, which is why they skip it.
    if (!leaves && tree.levels[depth].normals.size() != nodes.size())
    {
        error = "level " + std::to_string(depth) + " does not match the level above it";
        return false;
    }
    for (std::size_t i = 0; i < nodes.size(); ++i)
    {
        const Node& cell = nodes[i];
        const QELMathPointf normal =
            leaves ? parentNormals[i] : QELVizDecompressNormal(tree.levels[depth].normals[i]);
        out.cells.push_back(VoxelCell{cell.ix, cell.iy, cell.iz, cell.center, normal});
    }
    return true;
}

} // namespace

bool ExtractFinestCells(const TreeSection& tree, CellSet& cells, std::string& error)
{
    // A run record may state more levels than the representation holds. The leaves were then never
    // reached, and the answer is an empty set with success, not an error.
    if (tree.nbLevels == 0 || tree.levels.size() != tree.nbLevels)
    {
        cells = CellSet();
        cells.nbLevels = tree.nbLevels;
        cells.treeLevels = tree.nbLevels;
        return true;
    }
    return ExtractCells(tree, tree.nbLevels, cells, error);
}

bool ExtractCells(const TreeSection& tree, unsigned int depth, CellSet& cells, std::string& error)
{
    const unsigned int n = tree.nbLevels;
    if (depth < 1 || depth > n || tree.levels.size() != n)
    {
        error = "level " + std::to_string(depth) + " is not one of the tree's " +
                std::to_string(n) + " levels";
        return false;
    }
    if (n > kMaxAddressableLevels)
    {
        error = "the tree has " + std::to_string(n) + " levels, more than the exports can address";
        return false;
    }
    // Filled apart from the caller's set, which stays as it was on failure.
    CellSet out;
    out.nbLevels = depth;
    out.treeLevels = n;
    std::vector<Node> nodes{Node{0, 0, 0, tree.center, tree.halfSize}};
    std::vector<QELMathPointf> parentNormals;
    for (unsigned int level = 0; level < depth; ++level)
    {
        const VoxelLevelData& parents = tree.levels[level];
        if (parents.bytes.size() != nodes.size() || parents.normals.size() != nodes.size())
        {
            error = "level " + std::to_string(level) + " does not match the level above it";
            return false;
        }
        std::vector<Node> children;
        // Parent normals are gathered on the last step alone, so they match the final nodes one to
        // one. AddCells reads them for leaves and ignores them at a shallower depth.
        ExpandLevel(parents, nodes, children, level + 1 == depth ? &parentNormals : nullptr);
        nodes.swap(children);
    }
    if (!AddCells(tree, depth, nodes, parentNormals, out, error))
    {
        return false;
    }
    // Without cells there is no node to take the size from, so the root's is halved depth times: 8
    // at depth 3 gives 1.
    out.halfSize =
        out.cells.empty() ? std::ldexp(tree.halfSize, -static_cast<int>(depth)) : nodes[0].halfSize;
    cells = std::move(out);
    return true;
}
