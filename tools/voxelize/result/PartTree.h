// PartTree: a voxel tree as plain per-depth arrays in depth-first order, with what
// a merge needs beside the encoded bytes: each node's weight (the area of its
// heaviest triangle) and the key of that triangle (which model, which triangle
// of it, counted from 1; 0 = none won the node). Trees on one root cube merge
// exactly: a node's cell decisions depend only on its triangles and its place,
// so the union of the nodes, with the heaviest triangle and then the lowest key
// winning each node, is what one tree fed every triangle holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class QELVizVoxelTree;

struct PartLevel
{
    std::vector<unsigned char> bytes;     // occupancy, bit k = child in octant k
    std::vector<unsigned short> normals;  // packed normal of the winning triangle
    std::vector<float> weights;           // that triangle's area, 0 when none won
    std::vector<std::uint32_t> models;    // its model, an index into the run's model list
    std::vector<std::uint32_t> triangles; // its index in that model plus 1, 0 = none

    std::size_t Size() const { return bytes.size(); }
};

struct PartTree
{
    std::vector<PartLevel> levels; // level L: the nodes of depth L (the root is depth 0)
};

// A partition: node `number` of depth `depth` in octant-path order (the first
// octant of the path most significant), or the whole cube with depth 0.
struct Partition
{
    unsigned int depth = 0;
    std::uint64_t number = 0;

    unsigned int Octant(unsigned int d) const
    {
        return static_cast<unsigned int>(number >> (3 * (depth - 1 - d))) & 7u;
    }
};

// Packs the normal that the tree's encoding gives for a raw stored normal.
unsigned short PackRawNormal(const float normal[3]);

// Raw normal the tree is given so that it records which triangle won a node:
// the index plus 1 in two exact floats. DecodeTriangleKey reads it back.
void EncodeTriangleKey(std::uint32_t index, float normal[3]);
std::uint32_t DecodeTriangleKey(float nx, float ny);

// The nodes of `tree` (fed triangles whose normals are EncodeTriangleKey keys)
// that partition `part` contributes: every node above its depth, and below it
// only the partition's own subtree. `packedNormals[i]` is the packed normal of
// triangle i; every node is given model 0. False when the tree is out of memory.
bool ExtractPart(QELVizVoxelTree& tree, const Partition& part,
                 const std::vector<unsigned short>& packedNormals, PartTree& out);

// The merge of `inputs` on one root with `nbLevels` levels; `modelMaps[i][m]` is
// the merged model index of model m of input i. Empty inputs give the empty tree
// (a root without children).
void MergeParts(const std::vector<const PartTree*>& inputs,
                const std::vector<std::vector<std::uint32_t>>& modelMaps, unsigned int nbLevels,
                PartTree& out);

// Whether a node's winner (weight, merged model, triangle + 1; 0 = none) beats another's:
// heavier, then the lower key. MergeParts' rule, for whatever else merges along the nodes.
bool WinsNode(float wa, std::uint32_t ma, std::uint32_t ta, float wb, std::uint32_t mb,
              std::uint32_t tb);

// False when the levels do not chain: the root level holds one node, each level's
// size is the number of set bits of the level above, a last level above the
// leaves has no bits, every array of a level has the same size and every key
// names one of `nbModels` models.
bool PartTreeIsWellFormed(const PartTree& tree, unsigned int nbLevels, std::uint32_t nbModels);
