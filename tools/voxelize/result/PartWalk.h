// The depth-first walk over several part trees on one root at once: for each node of
// their union, the cursors of the inputs that hold it, in input order. A node's children
// are numbered as the set bits of its level, so a child's place is its parent's first
// child plus the bits below its octant.
#pragma once

#include "result/PartTree.h"

#include <cstdint>
#include <vector>

struct PartCursor
{
    std::uint32_t input;
    std::uint32_t node;
};

class PartWalk
{
public:
    // `depths` (at least 1) lists of cursors: one per level of the trees, and one more
    // where a walk goes on to what lies below the last level.
    PartWalk(const std::vector<const PartTree*>& inputs, std::size_t depths);

    // True when no input has a root.
    bool Empty() const { return scratch_[0].empty(); }

    // visit(depth, cursors) handles one node and returns its occupancy byte; the walk
    // goes on into each octant set there.
    template <class Visit> void Run(Visit&& visit) { Walk(0, visit); }

private:
    template <class Visit> void Walk(unsigned int depth, Visit& visit)
    {
        const std::vector<PartCursor>& here = scratch_[depth];
        const unsigned int byte = visit(depth, here);
        if (depth + 1 >= scratch_.size() || byte == 0)
        {
            return;
        }
        for (unsigned int k = 0; k < 8; ++k)
        {
            if (((byte >> k) & 1u) == 0)
            {
                continue;
            }
            std::vector<PartCursor>& next = scratch_[depth + 1];
            next.clear();
            for (const PartCursor& c : here)
            {
                const unsigned int bits = inputs_[c.input]->levels[depth].bytes[c.node];
                if (((bits >> k) & 1u) != 0)
                {
                    const unsigned int below = bits & ((1u << k) - 1u);
                    next.push_back(PartCursor{
                        c.input, firstChild_[c.input][depth][c.node] +
                                     static_cast<std::uint32_t>(__builtin_popcount(below))});
                }
            }
            Walk(depth + 1, visit);
        }
    }

    const std::vector<const PartTree*>& inputs_;
    // firstChild_[i][L][n]: where node n of level L of input i has its children in level L + 1.
    std::vector<std::vector<std::vector<std::uint32_t>>> firstChild_;
    std::vector<std::vector<PartCursor>> scratch_; // one list per depth, reused
};
