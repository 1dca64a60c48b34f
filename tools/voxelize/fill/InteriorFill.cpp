// The interior by union-find over the empty octants of the surface's nodes ("slots").
// Every slot is a whole empty cube. A walk in the levels' own (depth-first) order keeps
// the path from the root; at each slot, for each of its six faces, the cube of the same
// size across the face is looked up from the deepest common ancestor down: where that
// descent meets an empty octant (the same cube or a larger one holding it), the two
// slots are joined; where it meets a surface node of the same size, that node's own
// empty octants along the face are smaller and join this slot from their side; across the
// root cube's face the slot joins the outside. Every pair of slots sharing a face is so
// joined from the smaller one, so the sets are the face-connected components of the empty
// finest cells, and the interior is every slot outside the outside's set. The answer does
// not depend on the order of the joins.
#include "fill/InteriorFill.h"

#include "base/Failure.h"
#include "result/VoxelResult.h"

#include "QELHXBContainer.h"
#include "QELStreamer.h"

#include <cstdint>
#include <new>

namespace
{
// Set bits per byte: a table, since a baseline x86-64 build has no popcount instruction
// and the library call is a tenth of the fill's time.
struct BitCounts
{
    unsigned char of[256];
};

constexpr BitCounts MakeBitCounts()
{
    BitCounts counts = {};
    for (unsigned int byte = 0; byte < 256; ++byte)
    {
        counts.of[byte] = static_cast<unsigned char>(
            (byte & 1u) + ((byte >> 1) & 1u) + ((byte >> 2) & 1u) + ((byte >> 3) & 1u) +
            ((byte >> 4) & 1u) + ((byte >> 5) & 1u) + ((byte >> 6) & 1u) + ((byte >> 7) & 1u));
    }
    return counts;
}

constexpr BitCounts kBitCounts = MakeBitCounts();

int Popcount(unsigned int byte)
{
    return kBitCounts.of[byte & 0xFFu];
}

// The bits up to the highest set one; x is never 0 here.
int BitLength(std::uint64_t x)
{
    int bits = 0;
    for (; x != 0; x >>= 1)
    {
        ++bits;
    }
    return bits;
}

class Fill
{
public:
    explicit Fill(const TreeSection& tree)
        : _levels(tree.levels), _n(static_cast<int>(tree.levels.size()))
    {
        std::uint64_t slots = 0;
        _first.resize(static_cast<std::size_t>(_n));
        _base.resize(static_cast<std::size_t>(_n));
        for (int level = 0; level < _n; ++level)
        {
            const std::vector<unsigned char>& bytes = Bytes(level);
            _base[static_cast<std::size_t>(level)] = static_cast<std::uint32_t>(slots);
            slots += 8u * static_cast<std::uint64_t>(bytes.size());
            if (slots >= 0xFFFFFFFFu)
            {
                throw std::bad_alloc(); // more slots than 32-bit indices address
            }
            if (level + 1 < _n)
            {
                std::vector<std::uint32_t>& first = _first[static_cast<std::size_t>(level)];
                first.resize(bytes.size());
                std::uint32_t next = 0;
                for (std::size_t p = 0; p < bytes.size(); ++p)
                {
                    first[p] = next;
                    next += static_cast<std::uint32_t>(Popcount(bytes[p]));
                }
            }
        }
        _outside = static_cast<std::uint32_t>(slots);
        _parent.resize(slots + 1);
        for (std::uint32_t s = 0; s <= _outside; ++s)
        {
            _parent[s] = s;
        }
        _path.resize(static_cast<std::size_t>(_n) + 1, 0u);
    }

    InteriorSection Run()
    {
        InteriorSection interior;
        interior.present = true;
        interior.levels.resize(static_cast<std::size_t>(_n));
        if (_n == 0 || Bytes(0).empty())
        {
            return interior;
        }
        const std::uint64_t root[3] = {0, 0, 0};
        Visit(0, 0, root);
        const std::uint32_t outside = Find(_outside);
        for (int level = 0; level < _n; ++level)
        {
            const std::vector<unsigned char>& bytes = Bytes(level);
            std::vector<unsigned char>& out = interior.levels[static_cast<std::size_t>(level)];
            out.assign(bytes.size(), 0u);
            for (std::uint32_t p = 0; p < bytes.size(); ++p)
            {
                for (int k = 0; k < 8; ++k)
                {
                    if (((bytes[p] >> k) & 1u) == 0 && Find(Slot(level, p, k)) != outside)
                    {
                        out[p] = static_cast<unsigned char>(out[p] | (1u << k));
                    }
                }
            }
        }
        return interior;
    }

private:
    const std::vector<unsigned char>& Bytes(int level) const
    {
        return _levels[static_cast<std::size_t>(level)].bytes;
    }

    std::uint32_t Slot(int level, std::uint32_t p, int k) const
    {
        return _base[static_cast<std::size_t>(level)] + 8u * p + static_cast<std::uint32_t>(k);
    }

    // Node p's child in octant k, which exists, at the next level.
    std::uint32_t Child(int level, std::uint32_t p, int k) const
    {
        const unsigned int below = Bytes(level)[p] & ((1u << k) - 1u);
        return _first[static_cast<std::size_t>(level)][p] +
               static_cast<std::uint32_t>(Popcount(below));
    }

    std::uint32_t Find(std::uint32_t s)
    {
        while (_parent[s] != s)
        {
            _parent[s] = _parent[_parent[s]];
            s = _parent[s];
        }
        return s;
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

    // Node p of `level`, its cube at grid coordinates `cell` of that depth.
    void Visit(int level, std::uint32_t p, const std::uint64_t cell[3])
    {
        _path[static_cast<std::size_t>(level)] = p;
        const unsigned int byte = Bytes(level)[p];
        for (int k = 0; k < 8; ++k)
        {
            const std::uint64_t child[3] = {2 * cell[0] + (k & 1u), 2 * cell[1] + ((k >> 1) & 1u),
                                            2 * cell[2] + ((k >> 2) & 1u)};
            if (((byte >> k) & 1u) == 0)
            {
                JoinAcrossFaces(Slot(level, p, k), level + 1, child);
            }
            else if (level + 1 < _n)
            {
                Visit(level + 1, Child(level, p, k), child);
            }
        }
    }

    // The empty cube `slot` of `depth` at grid coordinates `cell`.
    void JoinAcrossFaces(std::uint32_t slot, int depth, const std::uint64_t cell[3])
    {
        const std::uint64_t last = (std::uint64_t{1} << depth) - 1u;
        for (int a = 0; a < 3; ++a)
        {
            for (const int step : {-1, 1})
            {
                if ((step < 0 && cell[a] == 0) || (step > 0 && cell[a] == last))
                {
                    Join(slot, _outside);
                    continue;
                }
                std::uint64_t across[3] = {cell[0], cell[1], cell[2]};
                across[a] = step < 0 ? cell[a] - 1u : cell[a] + 1u;
                // The paths to the two cubes part below the depth of their highest
                // differing bit. A sibling below is an empty cube of this size, which joins
                // this one from its own side, or surface.
                const int parted = BitLength(cell[a] ^ across[a]);
                if (step < 0 && parted == 1)
                {
                    continue;
                }
                int d = depth - parted;
                std::uint32_t node = _path[static_cast<std::size_t>(d)];
                for (; d < depth; ++d)
                {
                    const int shift = depth - d - 1;
                    const int k = static_cast<int>(((across[0] >> shift) & 1u) |
                                                   (((across[1] >> shift) & 1u) << 1) |
                                                   (((across[2] >> shift) & 1u) << 2));
                    if (((Bytes(d)[node] >> k) & 1u) == 0)
                    {
                        Join(slot, Slot(d, node, k));
                        break;
                    }
                    if (d + 1 == depth)
                    {
                        break; // a surface node of the same size
                    }
                    node = Child(d, node, k);
                }
            }
        }
    }

    const std::vector<VoxelLevelData>& _levels;
    int _n;
    std::vector<std::vector<std::uint32_t>> _first; // per level, each parent's first child
    std::vector<std::uint32_t> _base;               // per level, its first slot
    std::vector<std::uint32_t> _parent;             // the union-find forest over slots
    std::uint32_t _outside = 0;                     // the slot standing for the outside
    std::vector<std::uint32_t> _path;               // the walk's node per depth
};
} // namespace

InteriorSection FillInterior(const TreeSection& tree)
{
    Fill fill(tree);
    return fill.Run();
}

void StoreInterior(const InteriorSection& interior, QELHXBContainer& root)
{
    QELHXBContainer* child = root.CreateChildContainer(kInteriorContainerName);
    if (child == nullptr)
    {
        FailRun("cannot make the interior's container");
    }
    const std::vector<unsigned char> bytes = EncodeInterior(interior);
    child->GetStreamer()->WriteBytes(bytes.data(), bytes.size());
    if (child->GetStreamer()->IsFailed())
    {
        FailOutOfMemory();
    }
}
