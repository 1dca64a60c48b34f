// Memory as the tool counts it: the default limit of a run, sizes as users write them
// ("512M", "4G") and as messages print them, and what this process holds now. Shared by
// the model reader, which is held to the run's limit, and the voxel pass's guard.
#pragma once

#include <cstdint>
#include <string>

// A quarter of the machine's physical memory, or of the control group's memory.max where
// that is lower: several runs fit beside each other and the rest of the machine. Zero when
// the machine does not say.
std::uint64_t DefaultMemoryLimit();
// Bytes, or a number with K, M, G or T (powers of 1024, an optional "B" or
// "iB" after them, any case); false for anything else, zero included.
[[nodiscard]] bool ParseMemorySize(const std::string& text, std::uint64_t& bytes);
std::string FormatMemorySize(std::uint64_t bytes);
// A "kB" line of /proc/self/status ("VmData", "VmSize") in bytes; 0 when unreadable.
std::uint64_t ProcessStatusBytes(const char* key);
