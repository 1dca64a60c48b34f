// The result a script holds: the container's bytes as the tool saves them and the
// voxelisation read back from them, with each level's cells expanded once, on first
// request, into the flat arrays numpy views without copying.
#pragma once

#include "AttributeArrays.h"
#include "InteriorArrays.h"
#include "result/VoxelResult.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct LevelArrays
{
    bool made = false;
    std::vector<std::int32_t> cells; // x, y, z per cell
    std::vector<float> centres;      // x, y, z per cell
    std::vector<float> normals;      // x, y, z per cell, unit
};

// Why a cell array could not be made.
enum class ArrayError
{
    kNone,
    kValue,  // a level outside the tree, or no interior to give
    kMemory, // more than the memory limit
};

class Voxels
{
public:
    Voxels(std::vector<unsigned char> bytes, VoxelResult result);

    const std::vector<unsigned char>& Bytes() const { return _bytes; }
    const VoxelResult& Result() const { return _result; }
    unsigned int Levels() const { return _result.tree.nbLevels; }

    // Level 1 .. Levels(); 0 is the finest. False with `error` for a level outside them.
    [[nodiscard]] bool Level(int level, const LevelArrays*& arrays, std::string& error);

    bool HasInterior() const { return _result.interior.present; }
    // The interior's nodes, listed once; kValue for a result without interior.
    ArrayError InteriorNodeList(const InteriorNodes*& nodes, std::string& error);
    // The wholly interior cells of a level (as Level counts them), expanded once.
    ArrayError InteriorCells(int level, const std::vector<std::int32_t>*& cells,
                             std::string& error);
    bool HasAttributes() const { return _result.attributes.present; }
    // The parts and colours of the cells of a level (as Level counts them), in the order
    // of Level's cells, expanded once; kValue for a result without attributes.
    ArrayError Attributes(int level, const AttributeArrays*& arrays, std::string& error);
    // The cells of a level, with its interior when `solid`, into a zeroed grid of side
    // 2^depth indexed [x][y][z], one byte per cell; `depth` from DepthOf.
    ArrayError Paint(unsigned int depth, bool solid, unsigned char* grid, std::string& error);
    // The depth of a level 1 .. Levels(), 0 the finest; false with `error` outside them.
    [[nodiscard]] bool DepthOf(int level, unsigned int& depth, std::string& error) const;

    // The export whose usual file ending is `extension` (".ply") at `level`, as the tool
    // writes it; false with `error` for an ending no export has.
    [[nodiscard]] bool Export(const std::string& extension, int level, int pngSize, char up,
                              const std::string& view, std::vector<unsigned char>& bytes,
                              std::string& error) const;

private:
    std::vector<unsigned char> _bytes;
    VoxelResult _result;
    std::vector<LevelArrays> _levels; // index: depth
    bool _interiorListed = false;
    InteriorNodes _interiorNodes;
    std::vector<bool> _interiorExpanded;                   // index: depth
    std::vector<std::vector<std::int32_t>> _interiorCells; // index: depth
    std::vector<AttributeArrays> _attributes;              // index: depth
};

// Reads a container's bytes; false with a one-line `error` for damaged ones.
[[nodiscard]] bool ParseVoxels(std::vector<unsigned char> bytes, std::unique_ptr<Voxels>& voxels,
                               std::string& error);
