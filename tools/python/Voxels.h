// The result a script holds: the container's bytes as the tool saves them and the
// voxelisation read back from them, with each level's cells expanded once, on first
// request, into the flat arrays numpy views without copying.
#pragma once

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

class Voxels
{
public:
    Voxels(std::vector<unsigned char> bytes, VoxelResult result);

    const std::vector<unsigned char>& Bytes() const { return _bytes; }
    const VoxelResult& Result() const { return _result; }
    unsigned int Levels() const { return _result.tree.nbLevels; }

    // Level 1 .. Levels(); 0 is the finest. False with `error` for a level outside them.
    [[nodiscard]] bool Level(int level, const LevelArrays*& arrays, std::string& error);

    // The export whose usual file ending is `extension` (".ply") at `level`, as the tool
    // writes it; false with `error` for an ending no export has.
    [[nodiscard]] bool Export(const std::string& extension, int level, int pngSize, char up,
                              const std::string& view, std::vector<unsigned char>& bytes,
                              std::string& error) const;

private:
    std::vector<unsigned char> _bytes;
    VoxelResult _result;
    std::vector<LevelArrays> _levels; // index: depth
};

// Reads a container's bytes; false with a one-line `error` for damaged ones.
[[nodiscard]] bool ParseVoxels(std::vector<unsigned char> bytes, std::unique_ptr<Voxels>& voxels,
                               std::string& error);
