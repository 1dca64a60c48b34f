// The clash report of a run: every pair of parts whose solids share finest cells, the
// largest overlap first. A part is a scene node that draws triangles (an instance in a
// CAD assembly), known by its node's path of node indices from the top, a stable id, and
// named by the file's names of that node and those above it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ClashPair
{
    std::uint32_t a = 0, b = 0;     // parts, a < b, indices into ClashReport::parts
    std::uint64_t overlapCells = 0; // interior in both
    std::uint64_t contactCells = 0; // shared, on the surface of one or both
    bool Overlaps() const { return overlapCells > 0; }
};

// A part's names: those of its node and the nodes above it, the unnamed left out, joined
// by '/' from the top, and the nearest of them; "" where the file names none.
struct ClashPartName
{
    std::string path, name;
};

// A pair's shared cells for the viewer page, as the octree nodes they make up (a node of
// side 2^k finest cells holds 8^k of them): per node the varints (LEB128) k and its x, y
// and z at its depth, overlap cells and contact cells apart.
struct ClashCells
{
    std::vector<unsigned char> overlap, contact;
    std::size_t nodes = 0; // in both
};

struct ClashReport
{
    bool present = false;           // the run asked for it
    double cellVolume = 0.0;        // mm3 of one finest cell
    std::vector<std::string> parts; // each part's node path, "0/3/4"
    // Each part's names, beside `parts`; empty where they are not known (a merge, whose
    // inputs keep the paths alone).
    std::vector<ClashPartName> names;
    std::uint64_t pairsChecked = 0; // pairs whose cell boxes meet
    std::vector<ClashPair> pairs;   // overlapping and touching, largest first
    // Kept for the viewer page alone: beside `pairs`, each pair's shared cells where they
    // fit the page's cap on nodes drawn, taken in the pairs' order (none where they did
    // not, and no entries at all where the run did not keep them), and each part's number
    // among the cells' parts of a run with --attributes (0: none).
    std::vector<ClashCells> cells;
    std::vector<std::uint32_t> cellParts;
};
