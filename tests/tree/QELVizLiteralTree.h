// The insertion rules of the voxel tree read literally, as the reference the tree tests
// hold it to: one recursive call per cube, the inside test while the triangle is wholly
// inside the parent and the overlap test otherwise, octants 0..7 in order, once more with
// the widened half of QELVizWidenedHalf.h when no octant passed, a child's index
// taken from its depth's counter when it is created, the strictly heavier triangle's
// normal kept. Slow on purpose; nothing here is shared with the insertion's own code but
// the cube tests and ComputeChildPosition.
#pragma once

#include "QELVizVoxelTreeTestSupport.h"

#include "QELVizTriangleCube.h"
#include "QELVizWidenedHalf.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace treetest
{
// The per-depth tables the rules build, grown on demand.
class LiteralTree
{
public:
    // Tables exist for depths 0 to levels - 1 and start empty; Visit adds rows as nodes are
    // reached. Cubes at depth levels are leaves and have no table.
    explicit LiteralTree(int levels)
        : _levels(levels), _children(static_cast<std::size_t>(levels)),
          _normals(static_cast<std::size_t>(levels)), _weights(static_cast<std::size_t>(levels)),
          _nbBoxes(static_cast<std::size_t>(levels), 0u)
    {
    }

    void Add(const Triangle& t, const QELMathPointf& rootCenter, float rootHalf)
    {
        const float* v = t.v;
        const float e1[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]};
        const float e2[3] = {v[6] - v[0], v[7] - v[1], v[8] - v[2]};
        const float cx = e1[1] * e2[2] - e1[2] * e2[1];
        const float cy = e1[2] * e2[0] - e1[0] * e2[2];
        const float cz = e1[0] * e2[1] - e1[1] * e2[0];
        const float area = 0.5f * std::sqrt(cy * cy + cx * cx + cz * cz);
        const float unit = QELVizRoundingUnit(rootCenter, rootHalf);
        static_cast<void>(Visit(t, area, {rootCenter, rootHalf, rootHalf}, 0, 0u, 1, unit));
    }

    // A node's eight entries are consecutive, so node 2, octant 5 is at 8 * 2 + 5 = 21. A row
    // never grown reads as -1, the same as an empty octant; Weight and NormalComponent likewise
    // give 0 for it.
    int Child(int depth, unsigned int node, int octant) const
    {
        const auto& table = _children[static_cast<std::size_t>(depth)];
        const std::size_t at =
            8 * static_cast<std::size_t>(node) + static_cast<std::size_t>(octant);
        return at < table.size() ? table[at] : -1;
    }
    float Weight(int depth, unsigned int node) const
    {
        const auto& table = _weights[static_cast<std::size_t>(depth)];
        return node < table.size() ? table[node] : 0.0f;
    }
    float NormalComponent(int depth, unsigned int node, int axis) const
    {
        const auto& table = _normals[static_cast<std::size_t>(depth)];
        const std::size_t at = 3 * static_cast<std::size_t>(node) + static_cast<std::size_t>(axis);
        return at < table.size() ? table[at] : 0.0f;
    }
    // Counts the children created from nodes of this depth, that is, the nodes of depth + 1. The
    // root is in no count.
    unsigned int NbBoxes(int depth) const { return _nbBoxes[static_cast<std::size_t>(depth)]; }

    // The cells of every depth below the root, walked from the root's tables.
    std::vector<std::set<Cell>> CellsPerDepth() const
    {
        // Entry d holds the cells at depth d + 1, since each set is filled with the children of
        // depth d.
        std::vector<std::set<Cell>> cells(static_cast<std::size_t>(_levels));
        CollectCells(0, 0u, Cell{0, 0, 0}, cells);
        return cells;
    }

private:
    void CollectCells(int depth, unsigned int node, const Cell& cell,
                      std::vector<std::set<Cell>>& cells) const
    {
        for (std::uint32_t k = 0; k < 8; ++k)
        {
            const int child = Child(depth, node, static_cast<int>(k));
            if (child == -1)
            {
                continue;
            }
            // Coordinates double at each depth and the octant's bits 0, 1 and 2 choose the upper
            // half in i, j and k. Cell (1,0,0) with octant 6 gives (2,1,1).
            const Cell childCell = {2 * cell.i + (k & 1u), 2 * cell.j + ((k >> 1) & 1u),
                                    2 * cell.k + ((k >> 2) & 1u)};
            cells[static_cast<std::size_t>(depth)].insert(childCell);
            // Children of the last depth are leaves; going further would index past the outer
            // tables.
            if (depth + 1 < _levels)
            {
                CollectCells(depth + 1, static_cast<unsigned int>(child), childCell, cells);
            }
        }
    }

    // A cube as the descent places it, and the half it is tested with.
    struct Cube
    {
        QELMathPointf center;
        float half;
        float testHalf;
    };

    int Visit(const Triangle& t, float area, const Cube& cube, int depth, unsigned int node,
              int inside, float unit)
    {
        const float* v = t.v;
        int childInside = 0;
        if (inside != 0 && TriangleInsideCube(cube.center, cube.testHalf, v[0], v[1], v[2], v[3],
                                              v[4], v[5], v[6], v[7], v[8]) != 0)
        {
            childInside = 1;
        }
        else if (TriangleCubeOverlap(cube.center, cube.testHalf, v[0], v[1], v[2], v[3], v[4], v[5],
                                     v[6], v[7], v[8]) == 0)
        {
            return 0;
        }
        if (depth >= _levels)
        {
            return 1;
        }
        const std::size_t d = static_cast<std::size_t>(depth);
        if (_weights[d].size() <= node)
        {
            _children[d].resize(8 * (static_cast<std::size_t>(node) + 1), -1);
            _normals[d].resize(3 * (static_cast<std::size_t>(node) + 1), 0.0f);
            _weights[d].resize(static_cast<std::size_t>(node) + 1, 0.0f);
        }
        if (area > _weights[d][node])
        {
            std::memcpy(&_normals[d][3 * static_cast<std::size_t>(node)], t.n, sizeof(t.n));
            _weights[d][node] = area;
        }
        const float childHalf = cube.half * 0.5f;
        for (const float testHalf : {childHalf, QELVizWidenedHalf(childHalf, depth + 1, unit)})
        {
            int reachedAny = 0;
            for (int k = 0; k < 8; ++k)
            {
                const std::size_t slot =
                    8 * static_cast<std::size_t>(node) + static_cast<std::size_t>(k);
                const int entry = _children[d][slot];
                const unsigned int candidate =
                    entry != -1 ? static_cast<unsigned int>(entry) : _nbBoxes[d];
                Cube child{};
                ComputeChildPosition(k, cube.center, cube.half, child.center, child.half);
                child.testHalf = testHalf;
                const int reached = Visit(t, area, child, depth + 1, candidate, childInside, unit);
                if (reached != 0 && entry == -1)
                {
                    _children[d][slot] = static_cast<int>(candidate);
                    ++_nbBoxes[d];
                }
                reachedAny |= reached;
            }
            if (reachedAny != 0)
            {
                break;
            }
        }
        return 1;
    }

    int _levels;
    // Outer index is the depth; each node then takes 8 entries here, 3 floats in _normals and 1 in
    // _weights.
    std::vector<std::vector<int>> _children;
    std::vector<std::vector<float>> _normals;
    std::vector<std::vector<float>> _weights;
    std::vector<unsigned int> _nbBoxes;
};

// Every child entry, weight and normal of the tree equals the model's, depth by depth.
inline void ExpectSameTables(QELVizVoxelTree& tree, const LiteralTree& model, int levels)
{
    // Depth 0 has just the root; after that, each depth's node count is the number of children the
    // previous one created.
    unsigned int nodes = 1;
    for (int depth = 0; depth < levels; ++depth)
    {
        SCOPED_TRACE(::testing::Message() << "depth " << depth);
        const unsigned int d = static_cast<unsigned int>(depth);
        // Checked first and fatally, because a wrong count would make the node-by-node comparisons
        // below meaningless.
        ASSERT_EQ(tree.GetNbBoxes(d), model.NbBoxes(depth)) << "node count of the next depth";
        for (unsigned int p = 0; p < nodes; ++p)
        {
            for (int k = 0; k < 8; ++k)
            {
                ASSERT_EQ(tree.GetChild(d, p, k), model.Child(depth, p, k))
                    << "index of child " << k << " of node " << p;
            }
            QELMathPointf normal;
            // No model weight is negative, so a weight left unwritten by GetNodeNormal shows up as
            // a mismatch.
            float weight = -1.0f;
            ASSERT_TRUE(tree.GetNodeNormal(d, p, normal, weight)) << "node " << p;
            EXPECT_EQ(weight, model.Weight(depth, p)) << "weight of node " << p;
            for (int a = 0; a < 3; ++a)
            {
                EXPECT_EQ(normal[a], model.NormalComponent(depth, p, a))
                    << "normal of node " << p << ", axis " << a;
            }
        }
        nodes = model.NbBoxes(depth);
    }
}

} // namespace treetest
