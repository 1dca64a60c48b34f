// A byte sink that appends in order: little-endian, fixed widths (unsigned char
// 1 byte; int, unsigned int and float 4 bytes, IEEE 754). The bytes are
// contiguous from GetBuffer(); GetLength() is the next write position.
//
// A streamer that cannot grow its buffer (or would pass 4 GiB - 1 bytes)
// stops writing and remembers it (IsFailed); it never throws. A streamer made by a container
// reports that container through GetContainer(); a free-standing one reports null.
#pragma once

#include "QELPlatformExport.h"

#include <cstddef>
#include <cstdint>

class QELHXBContainer;

class QEL_PLATFORM_API QELStreamer
{
public:
    QELStreamer() = default;
    explicit QELStreamer(QELHXBContainer* container) : _container(container) {}
    QELStreamer(const QELStreamer&) = delete;
    QELStreamer& operator=(const QELStreamer&) = delete;
    virtual ~QELStreamer();

    void WriteUChar(unsigned char value);
    void WriteFloat(float value);
    void WriteUInt(unsigned int value);
    // Writes `value` `count` times; a count of 0 or less writes nothing.
    void WriteInt(int value, int count);
    // Overwrites the 4 bytes at byte offset `position` with `value`; ignored
    // (and remembered as a failure) when they lie outside what was written.
    void WriteIntAt(int value, int position);
    void WriteBytes(const void* data, std::size_t size);

    QELHXBContainer* GetContainer() const { return _container; }
    // Never null, even before the first write, so callers may pass it to
    // memcpy with a length of 0.
    const unsigned char* GetBuffer() const;
    unsigned int GetLength() const { return static_cast<unsigned int>(_length); }
    bool IsFailed() const { return _failed; }
    // For a writer that finds its own input unusable: the stream then reads as
    // failed to whoever checks it, and later appends are ignored.
    void MarkFailed();
    // Forgets every byte written and the failure; keeps the container and the
    // buffer's capacity.
    void Reset();

private:
    [[nodiscard]] unsigned char* Reserve(std::size_t extra);
    void WriteU32(std::uint32_t value);

    QELHXBContainer* _container = nullptr;
    unsigned char* _buffer = nullptr;
    std::size_t _length = 0;
    std::size_t _capacity = 0;
    bool _failed = false;
};

// The checked read side, for decoders: every read tests the remaining length
// first, and the first failure sticks with a message naming what was missing.
class QEL_PLATFORM_API QELStreamReader
{
public:
    QELStreamReader(const unsigned char* data, std::size_t size) : _data(data), _size(size) {}

    [[nodiscard]] bool ReadUChar(unsigned char& value, const char* what);
    [[nodiscard]] bool ReadUInt(unsigned int& value, const char* what);
    [[nodiscard]] bool ReadInt(int& value, const char* what);
    [[nodiscard]] bool ReadFloat(float& value, const char* what);
    [[nodiscard]] bool ReadBytes(void* out, std::size_t size, const char* what);
    // Points at the next `size` bytes without copying them.
    [[nodiscard]] bool Borrow(const unsigned char*& out, std::size_t size, const char* what);
    // Records a failure found by the caller's own consistency checks.
    bool Fail(const char* message);

    std::size_t Remaining() const { return _size - _offset; }
    std::size_t Offset() const { return _offset; }
    bool Failed() const { return _error[0] != '\0'; }
    const char* Error() const { return _error; }

private:
    const unsigned char* _data;
    std::size_t _size;
    std::size_t _offset = 0;
    char _error[160] = {};
};
