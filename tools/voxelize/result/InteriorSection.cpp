// The interior section's bytes (layout in docs/formats.md, "Interior"): written whole,
// read with every count checked against the surface before a byte is trusted.
#include "result/InteriorSection.h"

#include "result/LittleEndian.h"
#include "result/VoxelResult.h"

#include "QELStreamer.h"

#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr unsigned char kTag[4] = {'Q', 'V', 'X', 'I'};
constexpr unsigned int kVersion = 1;

// The tag, the version and a level count that is the surface's.
bool ReadHeader(QELStreamReader& reader, const TreeSection& tree, std::string& error)
{
    unsigned int levels = 0;
    if (!ReadSectionHeader(reader, kTag, "interior", "not an interior section (no QVXI tag)",
                           "the interior's version", error))
    {
        return false;
    }
    if (!reader.ReadUInt(levels, "the interior's level count"))
    {
        error = std::string("interior: ") + reader.Error();
        return false;
    }
    if (levels != tree.levels.size())
    {
        char message[200];
        std::snprintf(message, sizeof message, "interior: %u levels where the surface has %zu",
                      levels, tree.levels.size());
        error = message;
        return false;
    }
    return true;
}

// Level `level`: a byte per surface parent, marking no octant the surface holds.
bool ReadLevel(QELStreamReader& reader, unsigned int level,
               const std::vector<unsigned char>& occupancy, std::vector<unsigned char>& inside,
               std::string& error)
{
    char message[200];
    unsigned int count = 0;
    const unsigned char* bytes = nullptr;
    if (!reader.ReadUInt(count, "an interior level's byte count") || count != occupancy.size() ||
        !reader.Borrow(bytes, count, "an interior level's bytes"))
    {
        std::snprintf(message, sizeof message,
                      "interior: level %u does not hold one byte per surface parent (%zu)", level,
                      occupancy.size());
        error = message;
        return false;
    }
    for (unsigned int p = 0; p < count; ++p)
    {
        if ((bytes[p] & occupancy[p]) != 0)
        {
            std::snprintf(message, sizeof message,
                          "interior: level %u parent %u marks an octant with surface inside", level,
                          p);
            error = message;
            return false;
        }
    }
    inside.assign(bytes, bytes + count);
    return true;
}
} // namespace

std::uint64_t InteriorNodeCount(const InteriorSection& interior)
{
    std::uint64_t nodes = 0;
    for (const std::vector<unsigned char>& level : interior.levels)
    {
        for (const unsigned char byte : level)
        {
            nodes += std::bitset<8>(byte).count();
        }
    }
    return nodes;
}

double InteriorCellCount(const InteriorSection& interior)
{
    const int n = static_cast<int>(interior.levels.size());
    double cells = 0.0;
    for (int level = 0; level < n; ++level)
    {
        std::uint64_t nodes = 0;
        for (const unsigned char byte : interior.levels[static_cast<std::size_t>(level)])
        {
            nodes += std::bitset<8>(byte).count();
        }
        // A node of depth level + 1 spans 8^(n - level - 1) finest cells.
        cells += std::ldexp(static_cast<double>(nodes), 3 * (n - level - 1));
    }
    return cells;
}

std::vector<InteriorCube> InteriorCubes(const TreeSection& tree, const InteriorSection& interior)
{
    std::vector<InteriorCube> cubes;
    const std::size_t n = interior.levels.size();
    // The grid coordinates of each level's parents, in the level's order.
    std::vector<InteriorCube> parents(tree.levels.empty() ? 0 : 1);
    for (std::size_t level = 0; level < n && level < tree.levels.size(); ++level)
    {
        const std::vector<unsigned char>& bytes = tree.levels[level].bytes;
        const std::vector<unsigned char>& inside = interior.levels[level];
        const std::uint64_t side = std::uint64_t{1} << (n - level - 1);
        std::vector<InteriorCube> children;
        for (std::size_t p = 0; p < bytes.size() && p < parents.size(); ++p)
        {
            for (unsigned int k = 0; k < 8; ++k)
            {
                const InteriorCube c = {2 * parents[p].ix + (k & 1u),
                                        2 * parents[p].iy + ((k >> 1) & 1u),
                                        2 * parents[p].iz + ((k >> 2) & 1u), 1};
                if (((bytes[p] >> k) & 1u) != 0)
                {
                    children.push_back(c);
                }
                else if (((inside[p] >> k) & 1u) != 0)
                {
                    cubes.push_back({c.ix * side, c.iy * side, c.iz * side, side});
                }
            }
        }
        parents = std::move(children);
    }
    return cubes;
}

std::vector<unsigned char> EncodeInterior(const InteriorSection& interior)
{
    std::vector<unsigned char> out(kTag, kTag + 4);
    PutU32(out, kVersion);
    PutU32(out, static_cast<std::uint32_t>(interior.levels.size()));
    for (const std::vector<unsigned char>& level : interior.levels)
    {
        PutU32(out, static_cast<std::uint32_t>(level.size()));
        out.insert(out.end(), level.begin(), level.end());
    }
    return out;
}

bool DecodeInterior(const unsigned char* data, std::size_t size, const TreeSection& tree,
                    InteriorSection& interior, std::string& error)
{
    QELStreamReader reader(data, size);
    interior = InteriorSection();
    if (!ReadHeader(reader, tree, error))
    {
        return false;
    }
    interior.levels.resize(tree.levels.size());
    for (std::size_t level = 0; level < interior.levels.size(); ++level)
    {
        if (!ReadLevel(reader, static_cast<unsigned int>(level), tree.levels[level].bytes,
                       interior.levels[level], error))
        {
            return false;
        }
    }
    if (reader.Remaining() != 0)
    {
        error = "interior: bytes follow its last level";
        return false;
    }
    interior.present = true;
    return true;
}
