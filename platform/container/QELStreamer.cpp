// The write side of the platform's byte streams: fixed-width little-endian
// values appended to one contiguous, geometrically grown malloc buffer.
//
// Bytes are assembled with shifts, not copied from memory, so the stream is
// little-endian on any host. A failed growth or an out-of-range overwrite sets
// the failure flag; from then on every append is ignored, so the bytes held are
// always a clean prefix of what the caller meant to write.
#include "QELStreamer.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{
// GetLength() reports an unsigned int, so a stream never grows past it.
constexpr std::size_t kMaxLength = UINT_MAX;
constexpr std::size_t kFirstCapacity = 64;

void StoreU32(unsigned char* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        out[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}
} // namespace

QELStreamer::~QELStreamer()
{
    std::free(_buffer);
}

const unsigned char* QELStreamer::GetBuffer() const
{
    static const unsigned char noBytes = 0;
    return _buffer != nullptr ? _buffer : &noBytes;
}

unsigned char* QELStreamer::Reserve(std::size_t extra)
{
    if (_failed)
    {
        return nullptr;
    }
    if (extra > kMaxLength - _length)
    {
        _failed = true;
        return nullptr;
    }
    const std::size_t needed = _length + extra;
    if (needed > _capacity)
    {
        std::size_t grown = _capacity < kFirstCapacity ? kFirstCapacity : _capacity;
        while (grown < needed)
        {
            grown = grown > kMaxLength / 2 ? kMaxLength : grown * 2;
        }
        void* buffer = std::realloc(_buffer, grown);
        if (buffer == nullptr)
        {
            _failed = true;
            return nullptr;
        }
        _buffer = static_cast<unsigned char*>(buffer);
        _capacity = grown;
    }
    unsigned char* at = _buffer + _length;
    _length = needed;
    return at;
}

void QELStreamer::WriteU32(std::uint32_t value)
{
    unsigned char* at = Reserve(4);
    if (at != nullptr)
    {
        StoreU32(at, value);
    }
}

void QELStreamer::WriteUChar(unsigned char value)
{
    unsigned char* at = Reserve(1);
    if (at != nullptr)
    {
        *at = value;
    }
}

void QELStreamer::WriteFloat(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    WriteU32(bits);
}

void QELStreamer::WriteUInt(unsigned int value)
{
    WriteU32(value);
}

void QELStreamer::WriteInt(int value, int count)
{
    if (count <= 0)
    {
        return;
    }
    // One reservation for the whole run: either every copy lands or none.
    unsigned char* at = Reserve(4 * static_cast<std::size_t>(count));
    if (at == nullptr)
    {
        return;
    }
    for (int i = 0; i < count; ++i, at += 4)
    {
        StoreU32(at, static_cast<std::uint32_t>(value));
    }
}

void QELStreamer::WriteIntAt(int value, int position)
{
    if (position < 0 || static_cast<std::size_t>(position) > _length ||
        _length - static_cast<std::size_t>(position) < 4)
    {
        _failed = true;
        return;
    }
    StoreU32(_buffer + position, static_cast<std::uint32_t>(value));
}

void QELStreamer::WriteBytes(const void* data, std::size_t size)
{
    if (size == 0)
    {
        return;
    }
    if (data == nullptr)
    {
        _failed = true;
        return;
    }
    unsigned char* at = Reserve(size);
    if (at != nullptr)
    {
        std::memcpy(at, data, size);
    }
}

void QELStreamer::MarkFailed()
{
    _failed = true;
}

void QELStreamer::Reset()
{
    _length = 0;
    _failed = false;
}
