// Union-find over 32-bit indices: path halving, the smaller root kept on a join. Which
// sets end up joined does not depend on the order of the joins.
#pragma once

#include <cstdint>
#include <vector>

class DisjointSets
{
public:
    // Throws std::bad_alloc when memory runs out.
    explicit DisjointSets(std::uint32_t count) : _parent(count)
    {
        for (std::uint32_t i = 0; i < count; ++i)
        {
            _parent[i] = i;
        }
    }

    std::uint32_t Find(std::uint32_t i)
    {
        while (_parent[i] != i)
        {
            _parent[i] = _parent[_parent[i]];
            i = _parent[i];
        }
        return i;
    }

    void Join(std::uint32_t a, std::uint32_t b)
    {
        a = Find(a);
        b = Find(b);
        if (a != b)
        {
            _parent[a < b ? b : a] = a < b ? a : b;
        }
    }

private:
    std::vector<std::uint32_t> _parent;
};
