// The interior of a tree's surface, as the fill step finds it and the container keeps it
// (child container kInteriorContainerName, docs/formats.md "Interior"): per surface level
// L, one byte per parent of that level, in the level's order; bit k is set when the
// parent's octant k holds no surface and is wholly interior, one node however many
// finest cells it spans. A bit is never set where the occupancy byte has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TreeSection;

inline constexpr const char* kInteriorContainerName = "VoxelInterior";

struct InteriorSection
{
    bool present = false; // the container has the section (a filled run)
    std::vector<std::vector<unsigned char>> levels;
};

// One wholly interior node as a cube of finest cells: its lowest cell and its side.
struct InteriorCube
{
    std::uint64_t ix = 0, iy = 0, iz = 0; // 0 .. 2^n - 1 along x, y, z
    std::uint64_t side = 1;
};

// Every interior node, level by level in the levels' order, octants ascending.
std::vector<InteriorCube> InteriorCubes(const TreeSection& tree, const InteriorSection& interior);

// Nodes stored (set bits) and the finest cells they span (a node of depth d spans
// 8^(n - d)), as a double: past 21 levels the count leaves 64 bits.
std::uint64_t InteriorNodeCount(const InteriorSection& interior);
double InteriorCellCount(const InteriorSection& interior);

// The section's bytes: tag "QVXI", version 1, the level count, then per level its byte
// count and bytes.
std::vector<unsigned char> EncodeInterior(const InteriorSection& interior);

// Reads the bytes against the surface they belong to: as many levels as the tree, each
// with as many bytes as its occupancy level, no bit where the occupancy has one. False with
// a one-line `error` otherwise.
[[nodiscard]] bool DecodeInterior(const unsigned char* data, std::size_t size,
                                  const TreeSection& tree, InteriorSection& interior,
                                  std::string& error);
