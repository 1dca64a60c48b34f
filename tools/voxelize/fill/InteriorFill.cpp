// The interior by union-find over the empty cubes of the surface's tree. Each node two
// levels above the finest is a brick: its 4^3 cells one word, split into face-connected
// parts (Brick.h), one set each. Above the bricks every empty octant of a node is one whole
// empty cube, one set; the outside is one more, around the root. Face neighbours are met
// by the face recursion of octree dual contouring: a node's walk takes its children's
// shared inner faces, and a face between two cubes descends on the side of each node to
// the pairs of cubes that touch across it, so each touching pair is met once, with no
// look-up. A pair joins two empty cubes, an empty cube and the brick parts on its face, or
// two bricks' parts that touch cell to cell. The interior is every empty cube and part
// outside the outside's set; which sets join does not depend on the order of the joins.
#include "fill/InteriorFill.h"

#include "base/Failure.h"
#include "fill/Brick.h"
#include "fill/DisjointSets.h"
#include "result/VoxelResult.h"

#include "QELHXBContainer.h"
#include "QELStreamer.h"

#include <cstdint>
#include <new>

namespace
{
// Set bits per byte: a table, since a baseline x86-64 build has no popcount instruction
// and the library call costs more than the walk around it.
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

std::uint32_t Popcount(unsigned int byte)
{
    return kBitCounts.of[byte & 0xFFu];
}

// A cube of the walk: an empty one, a surface node above the bricks, or a brick.
enum class Kind : std::uint8_t
{
    kEmpty,
    kNode,
    kBrick
};

struct Cube
{
    Kind kind;
    int level;           // a node's level
    std::uint32_t index; // an empty cube's set; a node's or a brick's place in its level
};

// Set indices past 32 bits: more than the fill can address.
std::uint32_t CheckedIndex(std::uint64_t count)
{
    if (count >= 0xFFFFFFFFu)
    {
        throw std::bad_alloc();
    }
    return static_cast<std::uint32_t>(count);
}

class Fill
{
public:
    explicit Fill(const TreeSection& tree)
        : _levels(tree.levels), _n(static_cast<int>(tree.levels.size())), _brickLevel(_n - 2)
    {
    }

    InteriorSection Run(std::uint64_t* workBytes)
    {
        InteriorSection interior;
        interior.present = true;
        interior.levels.resize(static_cast<std::size_t>(_n));
        if (_n == 0 || Bytes(0).empty())
        {
            return interior;
        }
        for (int level = 0; level < _n; ++level)
        {
            interior.levels[static_cast<std::size_t>(level)].assign(Bytes(level).size(), 0u);
        }
        if (_n == 1)
        {
            return interior; // each of the root's 8 cells lies on its faces
        }
        SplitBricks();
        NumberEmptyOctants();
        WalkRoot();
        WriteEmptyOctants(interior);
        WriteBricks(interior);
        if (workBytes != nullptr)
        {
            *workBytes = WorkBytes();
        }
        return interior;
    }

private:
    const std::vector<unsigned char>& Bytes(int level) const
    {
        return _levels[static_cast<std::size_t>(level)].bytes;
    }

    std::uint32_t PartsEnd(std::uint32_t brick) const { return _partStart[brick + 1u]; }

    // The arrays held beside the tree and the section: a set per part and per octant above
    // the bricks, the parts, and the tables that find them.
    std::uint64_t WorkBytes() const
    {
        std::uint64_t firsts = 0;
        for (const std::vector<std::uint32_t>& first : _first)
        {
            firsts += first.capacity();
        }
        const std::uint64_t sets = std::uint64_t{_partBase} + _parts.size();
        return 4u * (sets + firsts + _partStart.capacity() + _base.capacity()) +
               8u * _parts.capacity();
    }

    // Each brick's word of empty cells, from its byte and its finest children's.
    void SplitBricks()
    {
        const std::vector<unsigned char>& bricks = Bytes(_brickLevel);
        const std::vector<unsigned char>& finest = Bytes(_brickLevel + 1);
        _partStart.reserve(bricks.size() + 1);
        // About 1.5 parts a brick on scans and CAD parts alike.
        _parts.reserve(bricks.size() + bricks.size() / 2);
        std::size_t child = 0;
        for (const unsigned char byte : bricks)
        {
            _partStart.push_back(CheckedIndex(_parts.size()));
            std::uint64_t occupied = 0;
            for (int k = 0; k < 8; ++k)
            {
                if (((byte >> k) & 1u) != 0)
                {
                    occupied |= SpreadOctant(finest[child++], k);
                }
            }
            AppendBrickParts(~occupied, _parts);
        }
        _partStart.push_back(CheckedIndex(_parts.size()));
    }

    // Sets 0 ...: eight per node above the bricks (the occupied octants' unused), then the
    // outside, then the bricks' parts.
    void NumberEmptyOctants()
    {
        std::uint64_t sets = 0;
        _first.resize(static_cast<std::size_t>(_brickLevel));
        _base.resize(static_cast<std::size_t>(_brickLevel));
        for (int level = 0; level < _brickLevel; ++level)
        {
            const std::vector<unsigned char>& bytes = Bytes(level);
            _base[static_cast<std::size_t>(level)] = CheckedIndex(sets);
            sets += 8u * static_cast<std::uint64_t>(bytes.size());
            std::vector<std::uint32_t>& first = _first[static_cast<std::size_t>(level)];
            first.resize(bytes.size());
            std::uint32_t next = 0;
            for (std::size_t p = 0; p < bytes.size(); ++p)
            {
                first[p] = next;
                next += Popcount(bytes[p]);
            }
        }
        _outside = CheckedIndex(sets);
        _partBase = CheckedIndex(sets + 1u);
        _sets = DisjointSets(CheckedIndex(sets + 1u + _parts.size()));
    }

    // Octant k of a node above the bricks.
    Cube Octant(const Cube& node, int k) const
    {
        const auto level = static_cast<std::size_t>(node.level);
        const unsigned int byte = Bytes(node.level)[node.index];
        if (((byte >> k) & 1u) == 0)
        {
            return {Kind::kEmpty, 0,
                    _base[level] + 8u * node.index + static_cast<std::uint32_t>(k)};
        }
        const std::uint32_t child = _first[level][node.index] + Popcount(byte & ((1u << k) - 1u));
        const int below = node.level + 1;
        return {below == _brickLevel ? Kind::kBrick : Kind::kNode, below, child};
    }

    void WalkRoot()
    {
        const Cube root = {_brickLevel == 0 ? Kind::kBrick : Kind::kNode, 0, 0};
        const Cube outside = {Kind::kEmpty, 0, _outside};
        for (int axis = 0; axis < 3; ++axis)
        {
            WalkFace(outside, root, axis);
            WalkFace(root, outside, axis);
        }
        if (root.kind == Kind::kNode)
        {
            WalkNode(root);
        }
    }

    // The faces inside a node: its children's own, then those between siblings.
    void WalkNode(const Cube& node)
    {
        Cube octants[8];
        for (int k = 0; k < 8; ++k)
        {
            octants[k] = Octant(node, k);
            if (octants[k].kind == Kind::kNode)
            {
                WalkNode(octants[k]);
            }
        }
        for (int axis = 0; axis < 3; ++axis)
        {
            for (int k = 0; k < 8; ++k)
            {
                if (((k >> axis) & 1) == 0)
                {
                    WalkFace(octants[k], octants[k | (1 << axis)], axis);
                }
            }
        }
    }

    // The face between `low` and `high`, its neighbour along `axis`, of the same size. A
    // node on either side gives way to its four children on the face.
    void WalkFace(const Cube& low, const Cube& high, int axis)
    {
        if (low.kind != Kind::kNode && high.kind != Kind::kNode)
        {
            JoinAcross(low, high, axis);
            return;
        }
        const int bit = 1 << axis;
        for (int k = 0; k < 8; ++k)
        {
            if ((k & bit) == 0)
            {
                WalkFace(low.kind == Kind::kNode ? Octant(low, k | bit) : low,
                         high.kind == Kind::kNode ? Octant(high, k) : high, axis);
            }
        }
    }

    void JoinAcross(const Cube& low, const Cube& high, int axis)
    {
        if (low.kind == Kind::kEmpty && high.kind == Kind::kEmpty)
        {
            _sets.Join(low.index, high.index);
        }
        else if (low.kind == Kind::kEmpty)
        {
            JoinFace(low.index, high.index, BrickFace(axis, false));
        }
        else if (high.kind == Kind::kEmpty)
        {
            JoinFace(high.index, low.index, BrickFace(axis, true));
        }
        else
        {
            JoinBricks(low.index, high.index, axis);
        }
    }

    // An empty cube at least a brick wide against the brick parts on its side of the face.
    void JoinFace(std::uint32_t set, std::uint32_t brick, std::uint64_t face)
    {
        for (std::uint32_t i = _partStart[brick]; i < PartsEnd(brick); ++i)
        {
            if ((_parts[i] & face) != 0)
            {
                _sets.Join(set, _partBase + i);
            }
        }
    }

    void JoinBricks(std::uint32_t low, std::uint32_t high, int axis)
    {
        for (std::uint32_t i = _partStart[low]; i < PartsEnd(low); ++i)
        {
            const std::uint64_t touching = AcrossToNextBrick(_parts[i], axis);
            for (std::uint32_t j = _partStart[high]; touching != 0 && j < PartsEnd(high); ++j)
            {
                if ((_parts[j] & touching) != 0)
                {
                    _sets.Join(_partBase + i, _partBase + j);
                }
            }
        }
    }

    void WriteEmptyOctants(InteriorSection& interior)
    {
        const std::uint32_t outside = _sets.Find(_outside);
        for (int level = 0; level < _brickLevel; ++level)
        {
            const std::vector<unsigned char>& bytes = Bytes(level);
            std::vector<unsigned char>& out = interior.levels[static_cast<std::size_t>(level)];
            const std::uint32_t base = _base[static_cast<std::size_t>(level)];
            for (std::uint32_t p = 0; p < bytes.size(); ++p)
            {
                for (std::uint32_t k = 0; k < 8; ++k)
                {
                    if (((bytes[p] >> k) & 1u) == 0 && _sets.Find(base + 8u * p + k) != outside)
                    {
                        out[p] = static_cast<unsigned char>(out[p] | (1u << k));
                    }
                }
            }
        }
    }

    // A brick's interior cells go to its own empty octants and its finest children's.
    void WriteBricks(InteriorSection& interior)
    {
        const std::uint32_t outside = _sets.Find(_outside);
        const std::vector<unsigned char>& bricks = Bytes(_brickLevel);
        const auto brickLevel = static_cast<std::size_t>(_brickLevel);
        std::vector<unsigned char>& outBricks = interior.levels[brickLevel];
        std::vector<unsigned char>& outFinest = interior.levels[brickLevel + 1u];
        std::size_t child = 0;
        for (std::uint32_t q = 0; q < bricks.size(); ++q)
        {
            std::uint64_t inside = 0;
            for (std::uint32_t i = _partStart[q]; i < PartsEnd(q); ++i)
            {
                if (_sets.Find(_partBase + i) != outside)
                {
                    inside |= _parts[i];
                }
            }
            for (int k = 0; inside != 0 && k < 8; ++k)
            {
                if (((bricks[q] >> k) & 1u) != 0)
                {
                    outFinest[child + Popcount(bricks[q] & ((1u << k) - 1u))] =
                        static_cast<unsigned char>(GatherOctant(inside, k));
                }
                else if ((inside & OctantCorner(k)) != 0)
                {
                    outBricks[q] = static_cast<unsigned char>(outBricks[q] | (1u << k));
                }
            }
            child += Popcount(bricks[q]);
        }
    }

    const std::vector<VoxelLevelData>& _levels;
    int _n;
    int _brickLevel;                                // its nodes are the bricks
    std::vector<std::vector<std::uint32_t>> _first; // above the bricks: each node's first child
    std::vector<std::uint32_t> _base;               // above the bricks: each level's first set
    std::uint32_t _outside = 0;                     // the set of the outside
    std::uint32_t _partBase = 0;                    // the set of the first brick part
    std::vector<std::uint32_t> _partStart;          // per brick its first part, then the end
    std::vector<std::uint64_t> _parts;              // the bricks' parts, brick by brick
    DisjointSets _sets{0};
};
} // namespace

InteriorSection FillInterior(const TreeSection& tree, std::uint64_t* workBytes)
{
    Fill fill(tree);
    return fill.Run(workBytes);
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
