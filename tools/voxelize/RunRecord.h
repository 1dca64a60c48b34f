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
#pragma once

#include "QELMathPointf.h"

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
};

void StreamRunRecord(const RunRecord& record, QELStreamer& streamer);

// False with `error` set when the bytes are not one whole, well-formed record.
[[nodiscard]] bool ParseRunRecord(const unsigned char* data, std::size_t size, RunRecord& record,
                                  std::string& error);
