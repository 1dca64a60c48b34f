// A tree's surface levels built from a set of finest cells, as the component encodes
// them: per depth, the nodes holding a cell in depth-first order (octants ascending, so
// Morton order), each with its occupancy byte. Normals are left zero; the fill reads none.
#pragma once

#include "result/VoxelResult.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>

namespace filltest
{
using Cell = std::array<std::uint32_t, 3>;

// The octant sequence from the root down to `cell` of depth `depth`, as one number.
inline std::uint64_t Morton(const Cell& cell, int depth)
{
    std::uint64_t code = 0;
    for (int d = depth - 1; d >= 0; --d)
    {
        const std::uint64_t k =
            ((cell[0] >> d) & 1u) | (((cell[1] >> d) & 1u) << 1) | (((cell[2] >> d) & 1u) << 2);
        code = (code << 3) | k;
    }
    return code;
}

inline TreeSection SurfaceFromCells(const std::set<Cell>& cells, int levels)
{
    TreeSection tree;
    tree.nbLevels = static_cast<unsigned int>(levels);
    tree.halfSize = 1.0f;
    if (cells.empty())
    {
        return tree;
    }
    tree.levels.resize(static_cast<std::size_t>(levels));
    for (int depth = 0; depth < levels; ++depth)
    {
        // Parents of depth `depth` by Morton code, with their children's octants.
        std::map<std::uint64_t, unsigned char> parents;
        const int shift = levels - depth - 1;
        for (const Cell& c : cells)
        {
            const Cell child = {c[0] >> shift, c[1] >> shift, c[2] >> shift};
            const Cell parent = {child[0] >> 1, child[1] >> 1, child[2] >> 1};
            const unsigned int k =
                (child[0] & 1u) | ((child[1] & 1u) << 1) | ((child[2] & 1u) << 2);
            unsigned char& byte = parents[Morton(parent, depth)];
            byte = static_cast<unsigned char>(byte | (1u << k));
        }
        VoxelLevelData& level = tree.levels[static_cast<std::size_t>(depth)];
        for (const auto& parent : parents)
        {
            level.bytes.push_back(parent.second);
        }
        level.normals.assign(level.bytes.size(), 0u);
    }
    return tree;
}

// The finest cells an interior section stands for.
inline std::set<Cell> InteriorCells(const TreeSection& tree, const InteriorSection& interior)
{
    std::set<Cell> cells;
    for (const InteriorCube& c : InteriorCubes(tree, interior))
    {
        for (std::uint64_t x = 0; x < c.side; ++x)
        {
            for (std::uint64_t y = 0; y < c.side; ++y)
            {
                for (std::uint64_t z = 0; z < c.side; ++z)
                {
                    cells.insert({static_cast<std::uint32_t>(c.ix + x),
                                  static_cast<std::uint32_t>(c.iy + y),
                                  static_cast<std::uint32_t>(c.iz + z)});
                }
            }
        }
    }
    return cells;
}
} // namespace filltest
