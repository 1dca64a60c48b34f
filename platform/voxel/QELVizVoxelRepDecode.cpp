// The checked reader of the "voxel representation stream" (docs/formats.md).
//
// Beyond tag, version and lengths it checks the octree structure the stream
// claims: level 0 holds the root's single byte, and level L + 1 holds exactly
// one byte per set bit of level L, so a level never follows one with no bit
// set. It refuses the values no writer gives: levels under a centre that is
// not finite or a negative half size, or more levels than a single-precision
// cube of that half size can be halved into. The reserved word of a level is kept, not
// interpreted. Nothing reaches `out` unless the whole input decodes and is
// consumed exactly.
//
// The decoded levels live in standard containers, whose growth throws when
// memory runs out: this one file is built with exceptions so that the throw is
// caught here, the half-decoded levels are destroyed, and the caller hears
// "out of memory" rather than a damaged stream or an escaping exception.
#include "QELVizVoxelRep.h"

#include "QELStreamer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <utility>

namespace
{
// Byte count, reserved word, and at least one byte and one normal.
constexpr std::size_t kMinLevelRecord = 4 + 4 + 3;

// The writer's cube halves its float side 2h (h < halfSize + 1) while it is
// above a positive size limit, and the smallest positive float is 2^-149: so
// at most log2(2h) + 150 halvings. A saturated half size stands for any float,
// up to 2^128.
unsigned int MaxLevelsFor(int halfSize)
{
    unsigned int bits = 128;
    if (halfSize < INT_MAX)
    {
        bits = 0;
        for (std::uint64_t side = 2 * static_cast<std::uint64_t>(halfSize) + 2; side != 0;
             side >>= 1)
        {
            ++bits;
        }
    }
    return bits + 150;
}

std::size_t CountSetBits(const std::vector<unsigned char>& bytes)
{
    std::size_t count = 0;
    for (unsigned char byte : bytes)
    {
        for (unsigned int v = byte; v != 0; v &= v - 1)
        {
            ++count;
        }
    }
    return count;
}

[[nodiscard]] bool DecodeHeader(QELStreamReader& reader, QELVizVoxelRepData& out,
                                unsigned int& levelCount)
{
    char message[160];
    unsigned int magic = 0;
    if (!reader.ReadUInt(magic, "voxel stream magic"))
    {
        return false;
    }
    if (magic != QELVizVoxelRep::kMagic)
    {
        std::snprintf(message, sizeof message,
                      "not a voxel representation stream: magic bytes %02x %02x %02x %02x, "
                      "expected 'QVXR'",
                      magic & 0xFFu, (magic >> 8) & 0xFFu, (magic >> 16) & 0xFFu, magic >> 24);
        return reader.Fail(message);
    }
    unsigned int version = 0;
    if (!reader.ReadUInt(version, "voxel stream version"))
    {
        return false;
    }
    if (version != QELVizVoxelRep::kVersion)
    {
        std::snprintf(message, sizeof message,
                      "unsupported voxel representation stream version %u (this reader knows %u)",
                      version, QELVizVoxelRep::kVersion);
        return reader.Fail(message);
    }
    unsigned int word0 = 0;
    unsigned int word1 = 0;
    if (!reader.ReadInt(out.mode, "mode") || !reader.ReadFloat(out.center.x, "centre x") ||
        !reader.ReadFloat(out.center.y, "centre y") ||
        !reader.ReadFloat(out.center.z, "centre z") || !reader.ReadInt(out.halfSize, "half size") ||
        !reader.ReadUInt(word0, "attribute word 0") || !reader.ReadUInt(word1, "attribute word 1"))
    {
        return false;
    }
    out.attributes = QELGraphicAttributeSet(word0, word1);
    const std::size_t countAt = reader.Offset();
    if (!reader.ReadUInt(levelCount, "level count"))
    {
        return false;
    }
    if (levelCount > reader.Remaining() / kMinLevelRecord)
    {
        std::snprintf(message, sizeof message,
                      "level count %u at offset %zu exceeds what the %zu remaining bytes can hold",
                      levelCount, countAt, reader.Remaining());
        return reader.Fail(message);
    }
    // A tree whose box has no extent writes its cube as it is, with no level.
    if (levelCount == 0)
    {
        return true;
    }
    if (!std::isfinite(out.center.x) || !std::isfinite(out.center.y) ||
        !std::isfinite(out.center.z))
    {
        std::snprintf(message, sizeof message, "centre (%g, %g, %g) at offset 12 is not finite",
                      static_cast<double>(out.center.x), static_cast<double>(out.center.y),
                      static_cast<double>(out.center.z));
        return reader.Fail(message);
    }
    if (out.halfSize < 0)
    {
        std::snprintf(message, sizeof message, "negative half size %d at offset 24", out.halfSize);
        return reader.Fail(message);
    }
    if (levelCount > MaxLevelsFor(out.halfSize))
    {
        std::snprintf(message, sizeof message,
                      "level count %u at offset %zu is more than a cube of half size %d can be "
                      "halved into",
                      levelCount, countAt, out.halfSize);
        return reader.Fail(message);
    }
    return true;
}

[[nodiscard]] bool DecodeLevel(QELStreamReader& reader, unsigned int index,
                               std::size_t expectedBytes, QELVizVoxelRepData::Level& out)
{
    char what[64];
    char message[160];
    const std::size_t at = reader.Offset();
    unsigned int nbBytes = 0;
    std::snprintf(what, sizeof what, "level %u byte count", index);
    if (!reader.ReadUInt(nbBytes, what))
    {
        return false;
    }
    if (expectedBytes == 0)
    {
        std::snprintf(message, sizeof message,
                      "level %u at offset %zu follows a level with no occupied octant", index, at);
        return reader.Fail(message);
    }
    if (index == 0 && nbBytes != 1)
    {
        std::snprintf(message, sizeof message,
                      "level 0 at offset %zu holds %u bytes, but the root level holds exactly 1",
                      at, nbBytes);
        return reader.Fail(message);
    }
    if (nbBytes != expectedBytes)
    {
        std::snprintf(message, sizeof message,
                      "level %u at offset %zu holds %u bytes, but the level above has %zu "
                      "occupied octants",
                      index, at, nbBytes, expectedBytes);
        return reader.Fail(message);
    }
    int reserved = 0;
    std::snprintf(what, sizeof what, "level %u reserved word", index);
    if (!reader.ReadInt(reserved, what))
    {
        return false;
    }
    // Both borrows check their length before anything is allocated.
    const unsigned char* bytes = nullptr;
    const unsigned char* normals = nullptr;
    std::snprintf(what, sizeof what, "level %u occupancy bytes", index);
    if (!reader.Borrow(bytes, nbBytes, what))
    {
        return false;
    }
    std::snprintf(what, sizeof what, "level %u normals", index);
    if (!reader.Borrow(normals, 2 * static_cast<std::size_t>(nbBytes), what))
    {
        return false;
    }
    out.reserved = static_cast<std::uint32_t>(reserved);
    out.bytes.assign(bytes, bytes + nbBytes);
    out.normals.resize(nbBytes);
    for (std::size_t i = 0; i < nbBytes; ++i)
    {
        out.normals[i] = static_cast<unsigned short>(normals[2 * i] | (normals[2 * i + 1] << 8));
    }
    return true;
}
} // namespace

namespace
{
[[nodiscard]] bool Decode(const unsigned char* data, std::size_t size, QELVizVoxelRepData& out,
                          std::string* error)
{
    QELStreamReader reader(data, size);
    QELVizVoxelRepData decoded;
    unsigned int levelCount = 0;
    bool decodedAll = false;
    if (data == nullptr && size > 0)
    {
        reader.Fail("no input bytes");
    }
    else if (DecodeHeader(reader, decoded, levelCount))
    {
        decoded.levels.resize(levelCount);
        std::size_t expectedBytes = 1; // the root's byte
        decodedAll = true;
        for (unsigned int i = 0; i < levelCount && decodedAll; ++i)
        {
            decodedAll = DecodeLevel(reader, i, expectedBytes, decoded.levels[i]);
            expectedBytes = CountSetBits(decoded.levels[i].bytes);
        }
    }
    if (decodedAll && reader.Remaining() != 0)
    {
        char message[160];
        std::snprintf(message, sizeof message,
                      "unexpected bytes after the last level: %zu at offset %zu",
                      reader.Remaining(), reader.Offset());
        decodedAll = reader.Fail(message);
    }
    if (!decodedAll)
    {
        if (error != nullptr)
        {
            *error = reader.Error();
        }
        return false;
    }
    out = std::move(decoded);
    return true;
}
} // namespace

bool QELVizDecodeVoxelRep(const unsigned char* data, std::size_t size, QELVizVoxelRepData& out,
                          std::string* error)
{
    try
    {
        return Decode(data, size, out, error);
    }
    catch (const std::bad_alloc&)
    {
        if (error != nullptr)
        {
            // Short enough for the string's own buffer: assigning it allocates nothing.
            error->assign(kQELVizDecodeOutOfMemory);
        }
        return false;
    }
}
