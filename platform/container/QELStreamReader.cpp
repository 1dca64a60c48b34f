// The checked read side of the platform's byte streams, for decoders of data
// that may be truncated or damaged.
//
// Every read compares its width with what remains before touching a byte. The
// first failure sticks: its message is kept, later reads fail without changing
// it, and a failed read leaves a scalar output at zero. Little-endian on any host.
#include "QELStreamer.h"

#include <cstdio>
#include <cstring>

namespace
{
std::uint32_t LoadU32(const unsigned char* in)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
    {
        value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    }
    return value;
}
} // namespace

bool QELStreamReader::Borrow(const unsigned char*& out, std::size_t size, const char* what)
{
    out = nullptr;
    if (Failed())
    {
        return false;
    }
    if (size > Remaining() || (size > 0 && _data == nullptr))
    {
        std::snprintf(_error, sizeof _error, "truncated: expected %zu bytes for %s at offset %zu",
                      size, what != nullptr ? what : "data", _offset);
        return false;
    }
    out = _data + _offset;
    _offset += size;
    return true;
}

bool QELStreamReader::ReadBytes(void* out, std::size_t size, const char* what)
{
    const unsigned char* at = nullptr;
    if (!Borrow(at, size, what))
    {
        return false;
    }
    if (size > 0)
    {
        std::memcpy(out, at, size);
    }
    return true;
}

bool QELStreamReader::ReadUChar(unsigned char& value, const char* what)
{
    const unsigned char* at = nullptr;
    value = 0;
    if (!Borrow(at, 1, what))
    {
        return false;
    }
    value = *at;
    return true;
}

bool QELStreamReader::ReadUInt(unsigned int& value, const char* what)
{
    const unsigned char* at = nullptr;
    value = 0;
    if (!Borrow(at, 4, what))
    {
        return false;
    }
    value = LoadU32(at);
    return true;
}

bool QELStreamReader::ReadInt(int& value, const char* what)
{
    unsigned int bits = 0;
    const bool read = ReadUInt(bits, what);
    std::memcpy(&value, &bits, sizeof value);
    return read;
}

bool QELStreamReader::ReadFloat(float& value, const char* what)
{
    unsigned int bits = 0;
    const bool read = ReadUInt(bits, what);
    std::memcpy(&value, &bits, sizeof value);
    return read;
}

bool QELStreamReader::Fail(const char* message)
{
    if (!Failed())
    {
        std::snprintf(_error, sizeof _error, "%s",
                      message != nullptr && message[0] != '\0' ? message : "invalid data");
    }
    return false;
}
