// The "container file": a whole container tree as one little-endian byte
// string (layout drawn in docs/formats.md), its writer, its checked reader,
// and the file round trip (saving through the platform's one output writer).
//
// Layout: "QHXB", u32 version 2, then the root record, depth-first:
//   u32 name length, name bytes, u32 data length, data bytes, u32 child count,
//   the children's records; then the u32 CRC-32 (zlib's) of every byte before
//   it. Version 1, still read, is the same without the checksum. The checksum
//   catches damage the structure checks cannot see (a flipped data byte).
// The reader tests every length against what remains before it allocates.
#include "QELHXBContainer.h"
#include "QELOutputSet.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#if defined(_WIN32)
#include <io.h>
// Binary mode, or the C runtime rewrites every 0x0A byte; no handle inheritance.
#define QEL_OPEN_FLAGS (O_BINARY | O_NOINHERIT)
#else
#define QEL_OPEN_FLAGS O_CLOEXEC
#endif

namespace
{
constexpr std::uint32_t kFileMagic = 0x42584851u; // "QHXB" in file order
constexpr std::uint32_t kFileVersion = 2;
constexpr std::uint32_t kUncheckedFileVersion = 1;
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kChecksumSize = 4;
// Name length, one name byte, data length and child count.
constexpr std::size_t kMinChildRecord = 4 + 1 + 4 + 4;

std::uint32_t Checksum(const unsigned char* data, std::size_t size)
{
    return static_cast<std::uint32_t>(crc32_z(0UL, data, size));
}

void SetError(std::string* error, const char* message)
{
    if (error != nullptr)
    {
        *error = message;
    }
}

// Names may hold any byte but zero; keep messages printable.
void PrintableName(const char* name, char (&out)[64])
{
    std::size_t i = 0;
    for (; name[i] != '\0' && i + 1 < sizeof out; ++i)
    {
        const auto c = static_cast<unsigned char>(name[i]);
        out[i] = c >= 0x20 && c < 0x7F ? name[i] : '?';
    }
    out[i] = '\0';
}

// ---- Writing ---------------------------------------------------------------

[[nodiscard]] bool MeasureNode(const QELHXBContainer& node, std::size_t& size, std::string* error)
{
    if (node.GetStreamer()->IsFailed())
    {
        char name[64];
        PrintableName(node.GetName(), name);
        char message[160];
        std::snprintf(message, sizeof message,
                      "container '%s' holds a failed stream, whose bytes are incomplete", name);
        SetError(error, message);
        return false;
    }
    size += 4 + std::strlen(node.GetName()) + 4 + node.GetStreamer()->GetLength() + 4;
    for (int i = 0; i < node.GetNbChildren(); ++i)
    {
        if (!MeasureNode(*node.GetChild(i), size, error))
        {
            return false;
        }
    }
    return true;
}

unsigned char* PutU32(unsigned char* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        out[i] = static_cast<unsigned char>(value >> (8 * i));
    }
    return out + 4;
}

unsigned char* PutBytes(unsigned char* out, const void* data, std::size_t size)
{
    if (size > 0)
    {
        std::memcpy(out, data, size);
    }
    return out + size;
}

unsigned char* PutNode(unsigned char* out, const QELHXBContainer& node)
{
    const std::size_t nameLength = std::strlen(node.GetName());
    const QELStreamer& data = *node.GetStreamer();
    out = PutU32(out, static_cast<std::uint32_t>(nameLength));
    out = PutBytes(out, node.GetName(), nameLength);
    out = PutU32(out, data.GetLength());
    out = PutBytes(out, data.GetBuffer(), data.GetLength());
    out = PutU32(out, static_cast<std::uint32_t>(node.GetNbChildren()));
    for (int i = 0; i < node.GetNbChildren(); ++i)
    {
        out = PutNode(out, *node.GetChild(i));
    }
    return out;
}

// ---- Reading ---------------------------------------------------------------

// Reads one record's name; the root's may be empty, a child's may not.
[[nodiscard]] bool ReadName(QELStreamReader& reader, bool isRoot, const unsigned char*& name,
                            std::size_t& nameLength)
{
    const std::size_t at = reader.Offset();
    unsigned int length = 0;
    if (!reader.ReadUInt(length, "container name length"))
    {
        return false;
    }
    char message[160];
    if (length > QELHXBContainer::kMaxNameLength)
    {
        std::snprintf(message, sizeof message,
                      "container name length %u at offset %zu exceeds the limit of %d", length, at,
                      static_cast<int>(QELHXBContainer::kMaxNameLength));
        return reader.Fail(message);
    }
    if (length == 0 && !isRoot)
    {
        std::snprintf(message, sizeof message, "empty child container name at offset %zu", at);
        return reader.Fail(message);
    }
    if (!reader.Borrow(name, length, "container name"))
    {
        return false;
    }
    if (std::memchr(name, 0, length) != nullptr)
    {
        std::snprintf(message, sizeof message, "container name at offset %zu holds a zero byte",
                      at + 4);
        return reader.Fail(message);
    }
    nameLength = length;
    return true;
}

[[nodiscard]] bool ReadFileHeader(QELStreamReader& reader, unsigned int& version)
{
    unsigned int magic = 0;
    char message[160];
    if (!reader.ReadUInt(magic, "container file magic"))
    {
        return false;
    }
    if (magic != kFileMagic)
    {
        std::snprintf(message, sizeof message,
                      "not a container file: magic bytes %02x %02x %02x %02x, expected 'QHXB'",
                      magic & 0xFFu, (magic >> 8) & 0xFFu, (magic >> 16) & 0xFFu, magic >> 24);
        return reader.Fail(message);
    }
    if (!reader.ReadUInt(version, "container file version"))
    {
        return false;
    }
    if (version != kFileVersion && version != kUncheckedFileVersion)
    {
        std::snprintf(message, sizeof message,
                      "unsupported container file version %u (this reader knows %u and %u)",
                      version, kUncheckedFileVersion, kFileVersion);
        return reader.Fail(message);
    }
    return true;
}

// The records of a checked file end where its checksum starts; a damaged file
// is refused before any record is read.
[[nodiscard]] bool CheckChecksum(QELStreamReader& reader, const unsigned char* data,
                                 std::size_t size, std::size_t& recordsEnd)
{
    char message[160];
    if (reader.Remaining() < kChecksumSize)
    {
        std::snprintf(message, sizeof message,
                      "truncated: expected 4 bytes for the container file checksum at offset %zu",
                      reader.Offset());
        return reader.Fail(message);
    }
    recordsEnd = size - kChecksumSize;
    QELStreamReader tail(data + recordsEnd, kChecksumSize);
    unsigned int stored = 0;
    static_cast<void>(tail.ReadUInt(stored, "container file checksum"));
    const std::uint32_t computed = Checksum(data, recordsEnd);
    if (stored != computed)
    {
        std::snprintf(message, sizeof message,
                      "container file checksum %08x at offset %zu does not match its bytes "
                      "(%08x): the file is damaged or cut short",
                      stored, recordsEnd, computed);
        return reader.Fail(message);
    }
    return true;
}

[[nodiscard]] bool CheckNothingTrails(QELStreamReader& reader)
{
    if (reader.Remaining() == 0)
    {
        return true;
    }
    char message[160];
    std::snprintf(message, sizeof message,
                  "unexpected bytes after the container tree: %zu at offset %zu",
                  reader.Remaining(), reader.Offset());
    return reader.Fail(message);
}

// Sorting pointers keeps the check O(n log n) however many children a file claims.
[[nodiscard]] bool CheckUniqueNames(QELStreamReader& reader, const QELHXBContainer& node)
{
    const int count = node.GetNbChildren();
    if (count < 2)
    {
        return true;
    }
    auto* names = static_cast<const char**>(
        std::malloc(sizeof(const char*) * static_cast<std::size_t>(count)));
    if (names == nullptr)
    {
        return reader.Fail("out of memory while checking child container names");
    }
    for (int i = 0; i < count; ++i)
    {
        names[i] = node.GetChild(i)->GetName();
    }
    std::sort(names, names + count,
              [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    const char* duplicate = nullptr;
    for (int i = 1; i < count && duplicate == nullptr; ++i)
    {
        if (std::strcmp(names[i - 1], names[i]) == 0)
        {
            duplicate = names[i];
        }
    }
    std::free(static_cast<void*>(names));
    if (duplicate == nullptr)
    {
        return true;
    }
    char name[64];
    PrintableName(duplicate, name);
    char message[160];
    std::snprintf(message, sizeof message, "two child containers of one parent are named '%s'",
                  name);
    return reader.Fail(message);
}
} // namespace

bool QELHXBContainer::ParseNode(QELStreamReader& reader, QELHXBContainer& node)
{
    char message[160];
    const std::size_t dataAt = reader.Offset();
    unsigned int dataLength = 0;
    if (!reader.ReadUInt(dataLength, "container data length"))
    {
        return false;
    }
    if (dataLength > reader.Remaining())
    {
        std::snprintf(message, sizeof message,
                      "container data length %u at offset %zu exceeds the %zu bytes that remain",
                      dataLength, dataAt, reader.Remaining());
        return reader.Fail(message);
    }
    const unsigned char* data = nullptr;
    if (!reader.Borrow(data, dataLength, "container data"))
    {
        return false;
    }
    node._streamer.WriteBytes(data, dataLength);
    if (node._streamer.IsFailed())
    {
        return reader.Fail("out of memory while loading container data");
    }

    const std::size_t countAt = reader.Offset();
    unsigned int childCount = 0;
    if (!reader.ReadUInt(childCount, "child container count"))
    {
        return false;
    }
    // Children are counted in an int once loaded.
    if (childCount > reader.Remaining() / kMinChildRecord || childCount > INT_MAX)
    {
        std::snprintf(message, sizeof message,
                      "child container count %u at offset %zu exceeds what the %zu remaining "
                      "bytes can hold",
                      childCount, countAt, reader.Remaining());
        return reader.Fail(message);
    }
    if (childCount > 0 && node._depth >= kMaxDepth)
    {
        std::snprintf(message, sizeof message,
                      "containers nest deeper than %d levels at offset %zu", kMaxDepth, countAt);
        return reader.Fail(message);
    }
    for (unsigned int i = 0; i < childCount; ++i)
    {
        const unsigned char* name = nullptr;
        std::size_t nameLength = 0;
        if (!ReadName(reader, false, name, nameLength))
        {
            return false;
        }
        QELHXBContainer* child = node.AppendChild(reinterpret_cast<const char*>(name), nameLength);
        if (child == nullptr)
        {
            return reader.Fail("out of memory while loading child containers");
        }
        if (!ParseNode(reader, *child))
        {
            return false;
        }
    }
    return CheckUniqueNames(reader, node);
}

bool QELHXBContainer::Serialize(std::vector<unsigned char>& out, std::string* error) const
{
    std::size_t size = kHeaderSize + kChecksumSize;
    if (!MeasureNode(*this, size, error))
    {
        return false;
    }
    if (size > out.max_size())
    {
        SetError(error, "container tree too large to serialise");
        return false;
    }
    out.resize(size);
    unsigned char* at = PutU32(out.data(), kFileMagic);
    at = PutU32(at, kFileVersion);
    at = PutNode(at, *this);
    PutU32(at, Checksum(out.data(), size - kChecksumSize));
    return true;
}

QELHXBContainer* QELHXBContainer::Parse(const unsigned char* data, std::size_t size,
                                        std::string* error)
{
    if (data == nullptr && size > 0)
    {
        SetError(error, "no input bytes");
        return nullptr;
    }
    // The header is read from the whole input, the records only up to the
    // checksum, so offsets in messages stay those of the file.
    QELStreamReader header(data, size);
    unsigned int version = 0;
    std::size_t recordsEnd = size;
    if (!ReadFileHeader(header, version) ||
        (version == kFileVersion && !CheckChecksum(header, data, size, recordsEnd)))
    {
        SetError(error, header.Error());
        return nullptr;
    }
    QELStreamReader reader(data, recordsEnd);
    const unsigned char* skipped = nullptr;
    static_cast<void>(reader.Borrow(skipped, kHeaderSize, "container file header"));
    QELHXBContainer* root = nullptr;
    const unsigned char* name = nullptr;
    std::size_t nameLength = 0;
    if (ReadName(reader, true, name, nameLength))
    {
        root =
            new (std::nothrow) QELHXBContainer(reinterpret_cast<const char*>(name), nameLength, 0);
        if (root == nullptr)
        {
            reader.Fail("out of memory while loading the container tree");
        }
        else if (ParseNode(reader, *root))
        {
            static_cast<void>(CheckNothingTrails(reader));
        }
    }
    if (reader.Failed())
    {
        delete root;
        SetError(error, reader.Error());
        return nullptr;
    }
    return root;
}

// ---- Files -----------------------------------------------------------------

namespace
{
// Built without exceptions, a failed allocation unwinds past whatever a frame here
// holds: the error string's room is reserved before the file's descriptor or bytes
// are, and every message naming the file is made in a fixed buffer, so none allocates.
void ReserveError(std::string* error, const char* path)
{
    if (error != nullptr)
    {
        error->reserve(std::strlen(path) + 256);
    }
}

void SetFileError(std::string* error, const char* what, const char* path, const char* why)
{
    if (error != nullptr)
    {
        char message[4096 + 256];
        std::snprintf(message, sizeof message, "%s '%s'%s%s", what, path,
                      why[0] != '\0' ? ": " : "", why);
        *error = message;
    }
}

// Reads the whole regular file; null with *error set.
unsigned char* ReadWhole(const char* path, std::size_t& size, std::string* error)
{
    const int fd = ::open(path, O_RDONLY | QEL_OPEN_FLAGS);
    if (fd < 0)
    {
        SetFileError(error, "cannot open", path, std::strerror(errno));
        return nullptr;
    }
    struct stat status = {};
    const int inspected = ::fstat(fd, &status) == 0 ? 0 : errno;
    if (inspected != 0 || !S_ISREG(status.st_mode))
    {
        ::close(fd);
        SetFileError(error, inspected != 0 ? "cannot inspect" : "not a regular file:", path,
                     inspected != 0 ? std::strerror(inspected) : "");
        return nullptr;
    }
    // One byte beyond the size seen lets a file that grew while being read
    // show as trailing bytes instead of being cut short silently.
    const auto expected = static_cast<std::size_t>(status.st_size);
    auto* bytes = static_cast<unsigned char*>(std::malloc(expected + 1));
    int code = bytes == nullptr ? ENOMEM : 0;
    size = 0;
    while (bytes != nullptr && code == 0 && size <= expected)
    {
        const ssize_t got = ::read(fd, bytes + size, expected + 1 - size);
        if (got < 0 && errno != EINTR)
        {
            code = errno;
        }
        if (got == 0)
        {
            break;
        }
        size += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    ::close(fd);
    if (code != 0)
    {
        const bool noMemory = bytes == nullptr;
        std::free(bytes);
        SetFileError(error, noMemory ? "out of memory reading" : "cannot read", path,
                     noMemory ? "" : std::strerror(code));
        return nullptr;
    }
    return bytes;
}

} // namespace

bool QELHXBContainer::SaveToFile(const char* path, std::string* error) const
{
    QELOutputSet output;
    std::vector<unsigned char> bytes;
    return output.Add(path, error) == 0 && Serialize(bytes, error) &&
           output.Stage(0, bytes.data(), bytes.size(), error) && output.Commit(error);
}

QELHXBContainer* QELHXBContainer::LoadFromFile(const char* path, std::string* error)
{
    if (path == nullptr || path[0] == '\0')
    {
        SetError(error, "no file path given");
        return nullptr;
    }
    ReserveError(error, path);
    // Windows refuses to open a folder at all, so ask before opening to give
    // the same answer on every system.
    struct stat named = {};
    if (::stat(path, &named) == 0 && !S_ISREG(named.st_mode))
    {
        SetFileError(error, "not a regular file:", path, "");
        return nullptr;
    }
    std::size_t size = 0;
    unsigned char* bytes = ReadWhole(path, size, error);
    if (bytes == nullptr)
    {
        return nullptr;
    }
    QELHXBContainer* root = Parse(bytes, size, error);
    std::free(bytes);
    if (root == nullptr && error != nullptr)
    {
        error->insert(0, ": ").insert(0, path);
    }
    return root;
}
