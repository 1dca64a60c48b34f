// The run record: what voxelize adds to a saved container so that a container
// read back gives every export exactly as the run that wrote it. The voxel
// representation carries only the integer half size and no level count, and
// the box's level containers carry no normals; the record keeps those.
//
// Layout (little-endian, in the child container kRunContainerName):
//   u32 magic "QVZR", u32 version 1,
//   f32 size in mm, u32 triangles (low word), u32 triangles (high word),
//   u32 name length, name bytes (no terminator),
//   u32 tree level count, f32 centre x, y, z, f32 half size,
//   u32 box present (0 or 1); when 1: f32 minimum half size, u32 level count D,
//   then for each level: u32 count, count u16 packed normals.
// Version 2, written only by runs meant to be merged (--root, --partition, merge),
// goes on with what a merge needs (docs/formats.md): the box the tree was built
// on, the models, the partitions covered and every node's weight and winner.
// Version 1 records read as before.
#pragma once

#include "QELMathPointf.h"
#include "result/PartTree.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class QELStreamer;

inline constexpr const char* kRunContainerName = "VoxelizeRun";
inline constexpr const char* kBoxContainerName = "VoxelBox";

struct RunRecord
{
    static constexpr std::uint32_t kMagic = 0x525A5651u; // "QVZR" in file order
    static constexpr std::uint32_t kVersion = 1;
    static constexpr std::uint32_t kMergeableVersion = 2;
    static constexpr std::uint32_t kMaxModels = 1u << 20;
    static constexpr std::uint32_t kMaxPartitionDepth = 10;
    static constexpr std::uint32_t kMaxNameLength = 4096;
    static constexpr std::uint32_t kMaxBoxLevels = 64;

    std::string inputName;
    std::uint64_t triangles = 0;
    float sizeInMM = 0.0f;

    unsigned int nbLevels = 0;
    QELMathPointf center;
    float halfSize = 0.0f;

    bool hasBox = false;
    float boxMinHalfSize = 0.0f;
    std::vector<std::vector<unsigned short>> boxNormals; // one list per box level

    // Version 2 only.
    struct Model
    {
        std::uint64_t fingerprint = 0; // of its world-space triangles, in order
        std::uint64_t triangles = 0;
    };
    bool mergeable = false;
    QELMathPointf boxMin; // the box the tree was built on: it fixes the root and the face clamp
    QELMathPointf boxMax;
    std::vector<Model> models;
    unsigned int partitionDepth = 0;
    std::vector<std::uint64_t> partitions; // partition numbers covered, ascending
    // Per level of the representation: weights, models and triangles of its nodes
    // (bytes and normals stay empty: the representation holds them).
    std::vector<PartLevel> nodes;
};

void StreamRunRecord(const RunRecord& record, QELStreamer& streamer);

// Moves the weights, models and triangles of every level of `tree` into the record.
void TakeNodeWeights(PartTree& tree, RunRecord& record);

// False with `error` set when the bytes are not one whole, well-formed record.
[[nodiscard]] bool ParseRunRecord(const unsigned char* data, std::size_t size, RunRecord& record,
                                  std::string& error);
