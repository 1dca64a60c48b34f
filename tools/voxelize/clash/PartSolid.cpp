/*
 * Builds one part's solid as sorted runs of Morton codes. MakePartSolid voxelizes the triangles in
 * a tree, LevelsOf copies its occupancy level by level, the interior is filled from that copy, and
 * RunWriter walks both at once to write the runs and the box. The walk depends on the level order
 * LevelsOf produces, and joining runs depends on the walk's ascending codes.
 */
#include "clash/PartSolid.h"

#include "fill/InteriorFill.h"
#include "result/VoxelResult.h"

#include "QELGraphicAttributeSet.h"
#include "QELVizVoxelTree.h"

#include <algorithm>
#include <new>

namespace
{

// The tree's occupancy bytes level by level, each level its parents' children in octant
// order: the order the container and the fill read.
TreeSection LevelsOf(QELVizVoxelTree& tree)
{
    TreeSection section;
    section.nbLevels = tree.GetNbLevels();
    section.levels.resize(section.nbLevels);
    std::vector<std::uint32_t> nodes(1, 0);
    std::vector<std::uint32_t> next;
    for (unsigned int depth = 0; depth < section.nbLevels; ++depth)
    {
        std::vector<unsigned char>& bytes = section.levels[depth].bytes;
        bytes.reserve(nodes.size());
        next.clear();
        for (const std::uint32_t node : nodes)
        {
            unsigned int byte = 0;
            for (int k = 0; k < 8; ++k)
            {
                const int child = tree.GetChild(depth, node, k);
                if (child >= 0)
                {
                    byte |= 1u << k;
                    // Children are queued parent by parent in octant order; RunWriter's cursors
                    // find a node's bytes by this order alone.
                    next.push_back(static_cast<std::uint32_t>(child));
                }
            }
            bytes.push_back(static_cast<unsigned char>(byte));
        }
        nodes.swap(next);
    }
    return section;
}

// Joins a run that starts where the last one ended: [0, 8) then [8, 9) become [0, 9), while [10,
// 11) starts a new run. Calls must come in ascending order, as only the last run is looked at.
void Append(std::vector<CellRun>& runs, std::uint64_t begin, std::uint64_t end)
{
    if (!runs.empty() && runs.back().end == begin)
    {
        runs.back().end = end;
        return;
    }
    runs.push_back(CellRun{begin, end});
}

// A depth-first walk of the surface and its interior: Morton order. Each level's nodes are
// met in the level's order, so a cursor per level names the next child.
struct RunWriter
{
    const TreeSection& tree;
    const InteriorSection& inside;
    std::vector<std::uint32_t>& cursor; // level 0's is unused: the root is met directly
    PartSolid& out;
    bool any = false; // a surface cell met

    void Node(unsigned int depth, std::uint32_t node, std::uint64_t code, const std::uint32_t at[3])
    {
        const unsigned int byte = tree.levels[depth].bytes[node];
        const bool finest = depth + 1 == tree.nbLevels;
        if (finest)
        {
            Widen(byte, at);
        }
        const unsigned int interior = inside.levels[depth][node];
        // Bits between a child's code and those of its finest cells. With 3 levels, child 5 of the
        // root has shift 6 and covers [320, 384); at the finest level the shift is 0 and a child
        // is one cell.
        const unsigned int shift = 3u * (tree.nbLevels - 1 - depth);
        for (unsigned int k = 0; k < 8; ++k)
        {
            const std::uint64_t child = 8u * code + k;
            if (((byte >> k) & 1u) != 0 && finest)
            {
                Append(out.solid, child, child + 1u);
            }
            else if (((byte >> k) & 1u) != 0)
            {
                const std::uint32_t c[3] = {2u * at[0] + (k & 1u), 2u * at[1] + ((k >> 1) & 1u),
                                            2u * at[2] + ((k >> 2) & 1u)};
                // The cursor advances once for each node entered, so it must move even if a
                // subtree adds no runs; skipping one would give later nodes the wrong bytes.
                Node(depth + 1, cursor[depth + 1]++, child, c);
            }
            else if (((interior >> k) & 1u) != 0)
            {
                // An interior octant is filled throughout, so one run stands for all its cells
                // without going deeper. It goes into both lists, which keeps `interior` a subset
                // of `solid`.
                Append(out.solid, child << shift, (child + 1u) << shift);
                Append(out.interior, child << shift, (child + 1u) << shift);
            }
        }
    }

    // The box widened by a finest node's surface cells: per axis its low half when a cell
    // lies there, its high half likewise.
    void Widen(unsigned int byte, const std::uint32_t at[3])
    {
        // Masks of the octants whose x, y or z bit is 0. For a node at x = 3 with only octant 1
        // set, the low half is empty and the high half is not, so both low and high x are 7.
        static constexpr unsigned int kLowHalf[3] = {0x55u, 0x33u, 0x0Fu};
        for (int a = 0; a < 3; ++a)
        {
            const std::uint32_t low = 2u * at[a] + ((byte & kLowHalf[a]) != 0 ? 0u : 1u);
            const std::uint32_t high = 2u * at[a] + ((byte & ~kLowHalf[a] & 0xFFu) != 0 ? 1u : 0u);
            // The first surface cells replace the box's zeros; a minimum taken with them would
            // hold the low corner at 0.
            out.box.low[a] = any ? std::min(out.box.low[a], low) : low;
            out.box.high[a] = any ? std::max(out.box.high[a], high) : high;
        }
        any = any || byte != 0;
    }
};

} // namespace

// Bit b of x, y and z goes to bits 3b, 3b + 1 and 3b + 2, so (3, 1, 0) gives 1 + 8 + 2 = 11. This
// must match the octant order of RunWriter, since box corners are looked up in its runs. Bits from
// kClashMaxLevels up are ignored.
std::uint64_t MortonCode(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    std::uint64_t code = 0;
    for (unsigned int bit = 0; bit < kClashMaxLevels; ++bit)
    {
        code |= static_cast<std::uint64_t>((x >> bit) & 1u) << (3u * bit);
        code |= static_cast<std::uint64_t>((y >> bit) & 1u) << (3u * bit + 1u);
        code |= static_cast<std::uint64_t>((z >> bit) & 1u) << (3u * bit + 2u);
    }
    return code;
}

PartSolid MakePartSolid(const std::vector<float>& vertices, QELMathPointf min, QELMathPointf max)
{
    TreeSection section;
    {
        // The tree lives only in this block, so its memory is released before the interior is
        // filled.
        QELVizVoxelTree tree(min, max, 1);
        const QELGraphicAttributeSet attributes;
        for (std::size_t i = 0; i + 9 <= vertices.size(); i += 9)
        {
            const float* v = &vertices[i];
            tree.AddTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], 0.0f, 0.0f, 1.0f,
                             attributes);
        }
        if (tree.IsOutOfMemory())
        {
            throw std::bad_alloc();
        }
        section = LevelsOf(tree);
    }
    PartSolid solid;
    // Without surface cells the runs are empty and the box keeps its zeros, which would read as
    // cell (0, 0, 0); callers have to test `solid` for emptiness before using the box.
    if (section.nbLevels == 0 || section.levels[0].bytes[0] == 0)
    {
        return solid;
    }
    const InteriorSection interior = FillInterior(section);
    std::vector<std::uint32_t> cursor(section.nbLevels, 0);
    RunWriter writer{section, interior, cursor, solid, false};
    const std::uint32_t origin[3] = {0, 0, 0};
    writer.Node(0, 0, 0, origin);
    return solid;
}
