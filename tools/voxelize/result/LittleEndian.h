// The sections' fields in file order: integers little-endian, a 64-bit value as its low
// then its high 32-bit word; each section opens with its tag and version 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QELStreamer;
class QELStreamReader;

// The 32-bit value of the four bytes at `bytes`.
inline std::uint32_t GetU32(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

void PutU32(std::vector<unsigned char>& out, std::uint32_t value);
void PutU64(std::vector<unsigned char>& out, std::uint64_t value);
void WriteU64(QELStreamer& streamer, std::uint64_t value);

// False, with the reader's error naming `what`, when the eight bytes are not there.
[[nodiscard]] bool ReadU64(QELStreamReader& reader, std::uint64_t& value, const char* what);

// The tag and version 1 of a section whose messages start `what`; `notIt` says what a
// wrong tag means, `versionLabel` names the version for the reader's error.
[[nodiscard]] bool ReadSectionHeader(QELStreamReader& reader, const unsigned char tag[4],
                                     const std::string& what, const char* notIt,
                                     const char* versionLabel, std::string& error);
