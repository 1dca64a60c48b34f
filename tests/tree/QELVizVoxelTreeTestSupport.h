// Builders and readers for the voxel tree tests: triangles as plain structs, a tree
// filled from a list, and a decoder that turns a representation's levels back into
// integer cells per depth (cell (i, j, k) at depth d spans root-min + [i, i + 1] *
// side / 2^d on x, and so on), using only the documented byte order: the j-th byte of
// entry L + 1 belongs to the j-th set bit of entry L, bits from bit 0 upward.
#pragma once

#include "QELVizSizeLimit.h"

#include "QELVizVoxelGeometry.h"
#include "QELVizVoxelRep.h"
#include "QELVizVoxelTree.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

namespace treetest
{

struct Triangle
{
    float v[9];
    float n[3];
};

struct Cell
{
    std::uint32_t i, j, k;
    bool operator<(const Cell& o) const { return std::tie(i, j, k) < std::tie(o.i, o.j, o.k); }
    bool operator==(const Cell& o) const { return i == o.i && j == o.j && k == o.k; }
};

// A small triangle around `centre`, `radius` across, in the plane z = centre.z.
inline Triangle SmallTriangle(float cx, float cy, float cz, float radius, float nz = 1.0f)
{
    return {{cx - radius, cy - radius, cz, cx + radius, cy - radius, cz, cx, cy + radius, cz},
            {0.0f, 0.0f, nz}};
}

inline void Insert(QELVizVoxelTree& tree, const Triangle& t)
{
    tree.AddTriangle(t.v[0], t.v[1], t.v[2], t.v[3], t.v[4], t.v[5], t.v[6], t.v[7], t.v[8], t.n[0],
                     t.n[1], t.n[2], QELGraphicAttributeSet());
}

using SizeLimit = QELVizSizeLimit;

inline std::unique_ptr<QELVizVoxelTree> MakeTree(QELMathPointf min, QELMathPointf max)
{
    return std::make_unique<QELVizVoxelTree>(min, max, 1);
}

struct RepDeleter
{
    void operator()(QELVizVoxelRep* rep) const
    {
        if (rep != nullptr)
        {
            rep->Destroy();
        }
    }
};
using RepPtr = std::unique_ptr<QELVizVoxelRep, RepDeleter>;

// Copies of the entries, plus the cells each one describes.
struct Decoded
{
    std::vector<std::vector<unsigned char>> bytes;    // per entry
    std::vector<std::vector<unsigned short>> normals; // per entry
    std::vector<std::vector<Cell>> cells;             // cells[L]: the cubes of depth L + 1
    bool consistent = true;                           // every m matched the bits above
};

inline Decoded Decode(const QELVizVoxelRep& rep)
{
    Decoded out;
    std::vector<Cell> parents = {Cell{0, 0, 0}};
    for (int level = 0; level < rep.GetNbLevels(); ++level)
    {
        const _QELVizVoxelLevel* entry = rep.GetLevel(level);
        if (entry->_nbBytes != parents.size())
        {
            out.consistent = false;
            return out;
        }
        out.bytes.emplace_back(entry->_bytes, entry->_bytes + entry->_nbBytes);
        out.normals.emplace_back(entry->_normals, entry->_normals + entry->_nbBytes);
        std::vector<Cell> children;
        for (std::size_t j = 0; j < parents.size(); ++j)
        {
            for (std::uint32_t octant = 0; octant < 8; ++octant)
            {
                if ((entry->_bytes[j] >> octant) & 1u)
                {
                    children.push_back({2 * parents[j].i + (octant & 1u),
                                        2 * parents[j].j + ((octant >> 1) & 1u),
                                        2 * parents[j].k + ((octant >> 2) & 1u)});
                }
            }
        }
        out.cells.push_back(children);
        parents = children;
    }
    return out;
}

// Centre and half side of cell (i, j, k) at `depth`, stepped down from the root with
// ComputeChildPosition exactly as the tree places its cubes.
inline void CellCube(const QELMathPointf& rootCenter, float rootHalf, int depth, const Cell& cell,
                     QELMathPointf& center, float& half)
{
    center = rootCenter;
    half = rootHalf;
    for (int d = depth - 1; d >= 0; --d)
    {
        const int octant = static_cast<int>(((cell.i >> d) & 1u) | (((cell.j >> d) & 1u) << 1) |
                                            (((cell.k >> d) & 1u) << 2));
        QELMathPointf child;
        float childHalf = 0.0f;
        ComputeChildPosition(octant, center, half, child, childHalf);
        center = child;
        half = childHalf;
    }
}

// Every child entry names an existing node and every node is named exactly once.
inline void ExpectConsistentNumbering(const QELVizVoxelTree& constTree)
{
    auto& tree = const_cast<QELVizVoxelTree&>(constTree);
    unsigned int parents = 1;
    for (unsigned int depth = 0; depth < tree.GetNbLevels(); ++depth)
    {
        const unsigned int nodes = tree.GetNbBoxes(depth);
        std::vector<int> named(nodes, 0);
        for (unsigned int p = 0; p < parents; ++p)
        {
            for (int k = 0; k < 8; ++k)
            {
                const int child = tree.GetChild(depth, p, k);
                if (child == -1)
                {
                    continue;
                }
                ASSERT_GE(child, 0);
                ASSERT_LT(static_cast<unsigned int>(child), nodes)
                    << "entry of depth " << depth << " names a node that does not exist";
                ++named[static_cast<std::size_t>(child)];
            }
        }
        for (unsigned int c = 0; c < nodes; ++c)
        {
            EXPECT_EQ(named[c], 1) << "node " << c << " of depth " << depth + 1;
        }
        parents = nodes;
    }
}

} // namespace treetest
