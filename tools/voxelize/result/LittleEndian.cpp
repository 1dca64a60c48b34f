/*
 * Splits integers into little-endian bytes or 32-bit words for a byte vector or a streamer, and
 * reads them back with checks on length, tag and version.
 */
#include "result/LittleEndian.h"

#include "QELStreamer.h"

#include <cstring>

void PutU32(std::vector<unsigned char>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

void PutU64(std::vector<unsigned char>& out, std::uint64_t value)
{
    // The low word goes first: 0x0000000100000002 becomes the bytes 02 00 00 00 01 00 00 00.
    PutU32(out, static_cast<std::uint32_t>(value));
    PutU32(out, static_cast<std::uint32_t>(value >> 32));
}

void WriteU64(QELStreamer& streamer, std::uint64_t value)
{
    streamer.WriteUInt(static_cast<unsigned int>(value & 0xFFFFFFFFu));
    streamer.WriteUInt(static_cast<unsigned int>(value >> 32));
}

bool ReadU64(QELStreamReader& reader, std::uint64_t& value, const char* what)
{
    unsigned int low = 0;
    unsigned int high = 0;
    if (!reader.ReadUInt(low, what) || !reader.ReadUInt(high, what))
    {
        return false;
    }
    // Assigned only once both words are read, so a failed read leaves the caller's value as it
    // was.
    value = (static_cast<std::uint64_t>(high) << 32) | low;
    return true;
}

bool ReadSectionHeader(QELStreamReader& reader, const unsigned char tag[4], const std::string& what,
                       const char* notIt, const char* versionLabel, std::string& error)
{
    unsigned char read[4] = {};
    unsigned int version = 0;
    if (!reader.ReadBytes(read, sizeof read, "the tag") || std::memcmp(read, tag, 4) != 0)
    {
        error = what + ": " + notIt;
        return false;
    }
    if (!reader.ReadUInt(version, versionLabel) || version != 1)
    {
        // A failed reader means the version could not be read; otherwise it was read and is some
        // number other than 1.
        error = reader.Failed() ? what + ": " + reader.Error()
                                : what + ": version " + std::to_string(version) +
                                      " is not one this tool reads (1)";
        return false;
    }
    return true;
}
