// The file is read through a small window (pread), not mapped: a file cut
// short while it is read is then a short read and a fallback, never a SIGBUS,
// and the window stays in the cache while its records are taken apart. The
// PLY's vertex block, already packed x, y, z floats, is read straight into the
// vertex array. The checks are assimp's and ModelLoader's own limits, so a
// file read here is one assimp would have read the same way.
#include "read/BinaryMeshReader.h"

#include "base/Prefault.h"
#include "scene/SceneData.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr std::size_t kStlHeader = 84;
constexpr std::size_t kStlFacet = 50;
constexpr std::size_t kPlyFace = 13; // a uchar count of 3 and three 4-byte indices
// A header longer than this is left to assimp.
constexpr std::size_t kPlyHeaderMost = std::size_t{64} << 10;
// Vertex numbers become float offsets in an int (ModelLoader.cpp).
constexpr std::uint64_t kMostVertices = INT_MAX / 3;

// Where the bytes come from: memory (tests, fuzzing) or a file.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // All `size` bytes at `offset`, or false.
    [[nodiscard]] virtual bool Read(std::uint64_t offset, void* into, std::size_t size) const = 0;
};

class MemorySource : public ByteSource
{
public:
    MemorySource(const std::uint8_t* bytes, std::size_t size) : _bytes(bytes), _size(size) {}
    std::uint64_t Size() const override { return _size; }
    bool Read(std::uint64_t offset, void* into, std::size_t size) const override
    {
        if (offset > _size || size > _size - offset)
        {
            return false;
        }
        if (size != 0)
        {
            std::memcpy(into, _bytes + offset, size);
        }
        return true;
    }

private:
    const std::uint8_t* _bytes;
    std::size_t _size;
};

class FileSource : public ByteSource
{
public:
    FileSource(int fd, std::uint64_t size) : _fd(fd), _size(size) {}
    std::uint64_t Size() const override { return _size; }
    bool Read(std::uint64_t offset, void* into, std::size_t size) const override
    {
        char* at = static_cast<char*>(into);
        while (size > 0)
        {
            const ssize_t n = ::pread(_fd, at, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
            {
                continue;
            }
            if (n <= 0)
            {
                return false;
            }
            at += n;
            offset += static_cast<std::uint64_t>(n);
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int _fd;
    std::uint64_t _size;
};

// Records of `recordSize` bytes from `offset` on, a window of them at a time.
template <class Take>
bool ForEachRecord(const ByteSource& source, std::uint64_t offset, std::uint64_t count,
                   std::size_t recordSize, Take take)
{
    constexpr std::size_t kWindowRecords = 16384;
    std::vector<std::uint8_t> window(kWindowRecords * recordSize);
    for (std::uint64_t done = 0; done < count;)
    {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(kWindowRecords, count - done));
        if (!source.Read(offset + done * recordSize, window.data(), n * recordSize))
        {
            return false;
        }
        if (!take(window.data(), n, done))
        {
            return false;
        }
        done += n;
    }
    return true;
}

std::uint32_t LittleU32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Non-finite normals from a file become "no direction", as ModelLoader makes them.
float NormalComponent(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

// One mesh and nodes without transforms, set out as assimp sets each format
// out: a PLY's root node draws the mesh, an STL's root has one child that does.
void SetOneMeshScene(BinaryMeshKind kind, SceneData& scene)
{
    scene.facts.format = "mesh";
    scene.nodes.resize(kind == BinaryMeshKind::kStl ? 2 : 1);
    scene.nodes.back().parent = static_cast<std::int32_t>(scene.nodes.size()) - 2;
    scene.nodes.back().meshes = {0};
}

// Assimp takes an STL for text first and converts a text with a byte-order
// mark to UTF-8 before it looks at the facet count: such a file's bytes are
// not the ones it reads as facets, so it is left to assimp.
bool StartsWithByteOrderMark(const std::uint8_t* header)
{
    const auto starts = [header](std::initializer_list<std::uint8_t> mark)
    { return std::equal(mark.begin(), mark.end(), header); };
    return starts({0xFE, 0xFF}) || starts({0xFF, 0xFE}) || starts({0xEF, 0xBB, 0xBF}) ||
           starts({0x00, 0x00, 0xFE, 0xFF});
}

// A header naming a default colour ("COLOR=") gives the facets colours in assimp's
// reading, which this reader leaves to it.
bool HasColourHeader(const std::uint8_t* header)
{
    static const char kColour[] = "COLOR=";
    const std::uint8_t* end = header + 80;
    return std::search(header, end, kColour, kColour + 6) != end;
}

bool ReadStl(const ByteSource& source, SceneData& scene, unsigned int workers)
{
    std::uint8_t header[kStlHeader];
    if (source.Size() < kStlHeader || !source.Read(0, header, sizeof header))
    {
        return false;
    }
    // Binary exactly when the facet count fills the file (ASCII files start
    // with "solid", but so do many binary ones).
    const std::uint64_t facets = LittleU32(header + 80);
    if (StartsWithByteOrderMark(header) || HasColourHeader(header) || facets == 0 ||
        kStlHeader + kStlFacet * facets != source.Size() || 3 * facets > kMostVertices)
    {
        return false;
    }
    scene.meshes.resize(1);
    SceneMesh& mesh = scene.meshes[0];
    ResizePrefaulted(mesh.vertices, static_cast<std::size_t>(9 * facets), workers);
    ResizePrefaulted(mesh.normals, mesh.vertices.size(), workers);
    ResizePrefaulted(mesh.triangles, static_cast<std::size_t>(3 * facets), workers);
    float* vertices = mesh.vertices.data();
    float* normals = mesh.normals.data();
    const auto take =
        [vertices, normals](const std::uint8_t* records, std::size_t n, std::uint64_t first)
    {
        for (std::size_t r = 0; r < n; ++r)
        {
            float facet[12]; // the normal, then three corners
            const std::uint8_t* record = records + r * kStlFacet;
            if ((record[49] & 0x80) != 0)
            {
                return false; // a facet colour: the vertex colours are assimp's to make
            }
            std::memcpy(facet, record, sizeof facet);
            float* normal = normals + 9 * (first + r);
            for (int k = 0; k < 3; ++k)
            {
                normal[k] = NormalComponent(facet[k]);
            }
            std::memcpy(normal + 3, normal, 3 * sizeof(float));
            std::memcpy(normal + 6, normal, 3 * sizeof(float));
            std::memcpy(vertices + 9 * (first + r), facet + 3, 9 * sizeof(float));
        }
        return true;
    };
    if (!ForEachRecord(source, kStlHeader, facets, kStlFacet, take))
    {
        return false;
    }
    for (std::size_t i = 0; i < mesh.triangles.size(); ++i)
    {
        mesh.triangles[i] = static_cast<int>(i);
    }
    SetOneMeshScene(BinaryMeshKind::kStl, scene);
    return true;
}

// The header's counts and where the vertex block starts.
struct PlyLayout
{
    std::uint64_t vertices = 0;
    std::uint64_t faces = 0;
    std::uint64_t dataStart = 0;
};

bool ParseCount(std::string_view text, std::uint64_t& count)
{
    if (text.empty() || text.size() > 10)
    {
        return false;
    }
    count = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
        {
            return false;
        }
        count = 10 * count + static_cast<std::uint64_t>(c - '0');
    }
    return count <= UINT32_MAX;
}

bool IsOneOf(std::string_view word, std::initializer_list<std::string_view> words)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Single spaces between words; anything else is not the plain layout.
bool SplitWords(std::string_view line, std::vector<std::string_view>& words)
{
    words.clear();
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t space = line.find(' ', start);
        const std::string_view word = line.substr(start, space - start);
        if (word.empty())
        {
            return false;
        }
        for (const char c : word)
        {
            if (static_cast<unsigned char>(c) <= ' ')
            {
                return false;
            }
        }
        words.push_back(word);
        if (space == std::string_view::npos)
        {
            return true;
        }
        start = space + 1;
    }
}

// Where the header walk stands, and how many properties of its element it has seen.
struct PlyHeaderState
{
    enum Stage
    {
        kBeforeVertex,
        kVertex,
        kFace
    };
    Stage stage = kBeforeVertex;
    int properties = 0;
};

// "element vertex N" first, then "element face M" once the vertex has x, y and z.
bool TakePlyElement(const std::vector<std::string_view>& words, PlyHeaderState& state,
                    PlyLayout& layout)
{
    const bool next =
        (state.stage == PlyHeaderState::kBeforeVertex && words[1] == "vertex") ||
        (state.stage == PlyHeaderState::kVertex && state.properties == 3 && words[1] == "face");
    if (!next)
    {
        return false;
    }
    state.stage = state.stage == PlyHeaderState::kBeforeVertex ? PlyHeaderState::kVertex
                                                               : PlyHeaderState::kFace;
    state.properties = 0;
    return ParseCount(words[2],
                      state.stage == PlyHeaderState::kVertex ? layout.vertices : layout.faces);
}

// The vertex's float x, y and z in that order; the face's one list of indices.
bool TakePlyProperty(const std::vector<std::string_view>& words, PlyHeaderState& state)
{
    static constexpr std::string_view kAxes[3] = {"x", "y", "z"};
    const std::size_t n = words.size();
    const bool axis = state.stage == PlyHeaderState::kVertex && state.properties < 3 && n == 3 &&
                      IsOneOf(words[1], {"float", "float32"}) &&
                      words[2] == kAxes[state.properties];
    const bool list = state.stage == PlyHeaderState::kFace && state.properties == 0 && n == 5 &&
                      words[1] == "list" && IsOneOf(words[2], {"uchar", "uint8"}) &&
                      IsOneOf(words[3], {"int", "int32", "uint", "uint32"}) &&
                      IsOneOf(words[4], {"vertex_indices", "vertex_index"});
    if (!axis && !list)
    {
        return false;
    }
    ++state.properties;
    return true;
}

// ply, the format line, then only: element vertex N with float x, y, z;
// element face M with its one list; end_header. Comments only between the format line
// and the first element: assimp loses its place at a comment inside an element.
bool ParsePlyHeader(std::string_view text, PlyLayout& layout)
{
    PlyHeaderState state;
    std::size_t at = 0;
    std::vector<std::string_view> words;
    for (int line = 0;; ++line)
    {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
        {
            return false;
        }
        const std::string_view row = text.substr(at, end - at);
        at = end + 1;
        if (line == 0 || line == 1)
        {
            if (row != (line == 0 ? "ply" : "format binary_little_endian 1.0"))
            {
                return false;
            }
            continue;
        }
        if (row.substr(0, 8) == "comment " || row == "comment")
        {
            if (state.stage != PlyHeaderState::kBeforeVertex)
            {
                return false;
            }
            continue;
        }
        if (!SplitWords(row, words))
        {
            return false;
        }
        if (words[0] == "end_header")
        {
            layout.dataStart = at;
            return words.size() == 1 && state.stage == PlyHeaderState::kFace &&
                   state.properties == 1;
        }
        const bool taken = words[0] == "element" && words.size() == 3
                               ? TakePlyElement(words, state, layout)
                               : words[0] == "property" && TakePlyProperty(words, state);
        if (!taken)
        {
            return false;
        }
    }
}

// Assimp ends a header line at any of \r, \0 or \f (so a comment could hide
// a header line from us but not from it) and skips every \r and \n after a
// line, the end_header line too, so data starting with one is not where we
// take it to start.
bool SeparatedAsAssimpSeparatesIt(const std::vector<char>& head, std::uint64_t dataStart)
{
    const auto end = head.begin() + static_cast<std::ptrdiff_t>(dataStart);
    const bool hidden =
        std::any_of(head.begin(), end, [](char c) { return c == '\r' || c == '\0' || c == '\f'; });
    const bool skipped =
        dataStart < head.size() && (head[dataStart] == '\r' || head[dataStart] == '\n');
    return !hidden && !skipped;
}

bool ReadPly(const ByteSource& source, SceneData& scene, unsigned int workers)
{
    std::vector<char> head(
        static_cast<std::size_t>(std::min<std::uint64_t>(source.Size(), kPlyHeaderMost)));
    PlyLayout layout;
    if (!source.Read(0, head.data(), head.size()) ||
        !ParsePlyHeader(std::string_view(head.data(), head.size()), layout) ||
        !SeparatedAsAssimpSeparatesIt(head, layout.dataStart))
    {
        return false;
    }
    const std::uint64_t nbVertices = layout.vertices;
    const std::uint64_t nbFaces = layout.faces;
    // Without normals each triangle may copy a corner (FaceNormals.h); assimp
    // refuses fewer than three vertices.
    if (nbVertices < 3 || nbFaces == 0 || nbVertices + nbFaces > kMostVertices ||
        layout.dataStart + 12 * nbVertices + kPlyFace * nbFaces != source.Size())
    {
        return false;
    }
    scene.meshes.resize(1);
    SceneMesh& mesh = scene.meshes[0];
    ResizePrefaulted(mesh.vertices, static_cast<std::size_t>(3 * nbVertices), workers);
    ResizePrefaulted(mesh.triangles, static_cast<std::size_t>(3 * nbFaces), workers);
    if (!source.Read(layout.dataStart, mesh.vertices.data(), 4 * mesh.vertices.size()))
    {
        return false;
    }
    int* triangles = mesh.triangles.data();
    const auto take =
        [triangles, nbVertices](const std::uint8_t* records, std::size_t n, std::uint64_t first)
    {
        int* out = triangles + 3 * first;
        for (std::size_t r = 0; r < n; ++r)
        {
            const std::uint8_t* face = records + r * kPlyFace;
            const std::uint32_t a = LittleU32(face + 1);
            const std::uint32_t b = LittleU32(face + 5);
            const std::uint32_t c = LittleU32(face + 9);
            // A negative int index reads as a large one, so one test refuses both.
            if (face[0] != 3 || a >= nbVertices || b >= nbVertices || c >= nbVertices)
            {
                return false;
            }
            out[3 * r] = static_cast<int>(a);
            out[3 * r + 1] = static_cast<int>(b);
            out[3 * r + 2] = static_cast<int>(c);
        }
        return true;
    };
    if (!ForEachRecord(source, layout.dataStart + 12 * nbVertices, nbFaces, kPlyFace, take))
    {
        return false;
    }
    SetOneMeshScene(BinaryMeshKind::kPly, scene);
    return true;
}

bool EndsWith(const std::string& path, const char* ending)
{
    const std::size_t n = std::strlen(ending);
    if (path.size() < n)
    {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i)
    {
        const char c = path[path.size() - n + i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != ending[i])
        {
            return false;
        }
    }
    return true;
}

// The arrays are taken as they lie in the file, which needs a little-endian host.
bool LittleEndianHost()
{
    const std::uint16_t one = 1;
    std::uint8_t first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

bool Read(const ByteSource& source, BinaryMeshKind kind, SceneData& scene, unsigned int workers)
{
    const bool read =
        LittleEndianHost() && ((kind == BinaryMeshKind::kStl && ReadStl(source, scene, workers)) ||
                               (kind == BinaryMeshKind::kPly && ReadPly(source, scene, workers)));
    if (!read)
    {
        scene = SceneData();
    }
    return read;
}

} // namespace

BinaryMeshKind BinaryMeshKindOf(const std::string& path)
{
    if (EndsWith(path, ".stl"))
    {
        return BinaryMeshKind::kStl;
    }
    return EndsWith(path, ".ply") ? BinaryMeshKind::kPly : BinaryMeshKind::kNone;
}

bool ReadBinaryMesh(const std::uint8_t* bytes, std::size_t size, BinaryMeshKind kind,
                    SceneData& scene)
{
    return Read(MemorySource(bytes, size), kind, scene, 1);
}

bool ReadBinaryMeshFile(const std::string& path, SceneData& scene, unsigned int workers)
{
    const BinaryMeshKind kind = BinaryMeshKindOf(path);
    if (kind == BinaryMeshKind::kNone)
    {
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    struct stat info;
    const bool read =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        Read(FileSource(fd, static_cast<std::uint64_t>(info.st_size)), kind, scene, workers);
    ::close(fd);
    return read;
}
