// Encoding and checked decoding of the model reader's hand-over. Every count is
// compared with the bytes left before anything is allocated, so a message
// claiming billions of vertices costs nothing; bulk arrays are copied whole on
// little-endian hosts and byte by byte elsewhere. The encoder hands the big
// arrays to its sink straight from the scene, so the reader never builds a
// second copy of what it sends.
#include "read/SceneWire.h"

#include "base/ParallelFor.h"
#include "base/Prefault.h"
#include "scene/FaceNormals.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace
{

// Turns a SceneData or an error text into one flat message and turns such a message back into a
// scene or an error. Encoding walks the scene once through a Writer, which gathers small fields
// and passes them in order to a sink. Decoding builds one Reader over the bytes, checks the
// header, then goes through the facts, meshes, nodes and optional textures with a single shared
// position. Write and read functions mirror each other field by field, so a change to one side
// needs the same change on the other. Both classes remember their first failure, so callers can
// run several steps and test once at the end.
constexpr std::uint8_t kMagic[4] = {'Q', 'V', 'S', 'W'};
// The decoder accepts an equal version only, so a changed layout needs a new number here for
// mismatched sides to refuse each other.
constexpr std::uint32_t kVersion = 4;
constexpr std::uint8_t kSceneMessage = 0;
constexpr std::uint8_t kErrorMessage = 1;
// Shared by both sides: Writer::Text cuts at this many bytes and Reader::Text refuses more, so an
// encoded text stays within what the decoder takes.
constexpr std::uint32_t kMaxText = 4096;
// Arrays from this size go to the sink on their own; smaller pieces are
// gathered, so a scene of many small meshes costs few writes.
constexpr std::size_t kGatherBytes = std::size_t{64} << 10;

class VectorSink : public SceneWireSink
{
public:
    std::vector<std::uint8_t> bytes;

    bool Put(const std::uint8_t* data, std::size_t size) override
    {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
};

// Gathers small fields in _gathered and hands them to the sink in wire order. There is no flush on
// destruction, so Finish must be the last call or the gathered tail is lost. The sink is held by
// reference and must outlive the writer.
class Writer
{
public:
    explicit Writer(SceneWireSink& sink) : _sink(sink) {}

    void U8(std::uint8_t v) { _gathered.push_back(v); }
    void U32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
        {
            // Lowest byte first whatever the host's order: 0x11223344 goes out as 44 33 22 11.
            _gathered.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    void F32(float v)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    void F64(double v)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        // Low half first, then high half, which is the order Reader::F64 joins them in.
        U32(static_cast<std::uint32_t>(bits));
        U32(static_cast<std::uint32_t>(bits >> 32));
    }
    void Text(const std::string& s)
    {
        // The cut is made in bytes, so it can fall inside a multi-byte character. The length
        // written is the one after the cut.
        const std::size_t n = s.size() < kMaxText ? s.size() : kMaxText;
        U32(static_cast<std::uint32_t>(n));
        _gathered.insert(_gathered.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // Writes the elements without a count; the caller must already have written the number from
    // which the decoder sizes the array.
    template <class T> void Array(const std::vector<T>& values)
    {
        static_assert(sizeof(T) == 4, "4-byte elements");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(values.data());
        const std::size_t size = 4 * values.size();
        if (size < kGatherBytes)
        {
            _gathered.insert(_gathered.end(), bytes, bytes + size);
        }
        else
        {
            // What was gathered comes before this array in the message, so it has to leave first.
            // The array then goes to the sink straight from the vector's memory.
            Flush();
            // After one refusal _ok stays false and the short circuit keeps the sink from being
            // called again.
            _ok = _ok && _sink.Put(bytes, size);
        }
#else
        for (const T v : values)
        {
            std::uint32_t bits;
            std::memcpy(&bits, &v, 4);
            U32(bits);
        }
#endif
        // Many small arrays add up here, so the buffer is emptied once it reaches 64 KiB. The
        // single-field methods do not check this; they rely on a later Array or Finish.
        if (_gathered.size() >= kGatherBytes)
        {
            Flush();
        }
    }
    void Header(std::uint8_t message)
    {
        _gathered.insert(_gathered.end(), kMagic, kMagic + 4);
        U32(kVersion);
        U8(message);
    }
    // Sends what is still gathered and reports whether the sink took every piece since
    // construction.
    [[nodiscard]] bool Finish()
    {
        Flush();
        return _ok;
    }

private:
    void Flush()
    {
        if (!_gathered.empty())
        {
            _ok = _ok && _sink.Put(_gathered.data(), _gathered.size());
            _gathered.clear();
        }
    }

    SceneWireSink& _sink;
    std::vector<std::uint8_t> _gathered;
    bool _ok = true;
};

// Bounds-checked cursor over bytes it does not own, which must stay valid while it is used. The
// first failure clears _ok for good; from then on numbers read as 0 and Text and Array return
// false, so a run of reads can be checked once with Ok().
class Reader
{
public:
    Reader(const std::uint8_t* bytes, std::size_t size, unsigned int workers)
        : _bytes(bytes), _size(size), _workers(workers)
    {
    }

    // Cannot wrap below zero, because _at moves forward only after a check that the bytes are
    // there.
    std::size_t Left() const { return _size - _at; }
    unsigned int Workers() const { return _workers; }
    bool Ok() const { return _ok; }
    // Returns false so that a caller can record the failure and leave in one statement.
    bool Fail()
    {
        _ok = false;
        return false;
    }

    std::uint8_t U8()
    {
        if (!_ok || Left() < 1)
        {
            Fail();
            return 0;
        }
        return _bytes[_at++];
    }
    std::uint32_t U32()
    {
        // With 1 to 3 bytes left nothing is consumed: the read fails as a whole and gives 0.
        if (!_ok || Left() < 4)
        {
            Fail();
            return 0;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
        {
            v |= static_cast<std::uint32_t>(_bytes[_at + i]) << (8 * i);
        }
        _at += 4;
        return v;
    }
    float F32()
    {
        const std::uint32_t bits = U32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    double F64()
    {
        const std::uint64_t low = U32();
        const std::uint64_t high = U32();
        const std::uint64_t bits = low | (high << 32);
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    bool Text(std::string& s)
    {
        const std::uint32_t n = U32();
        // The length is tested against both the text limit and the bytes left before the string is
        // assigned, so a false length allocates nothing.
        if (!_ok || n > kMaxText || n > Left())
        {
            return Fail();
        }
        s.assign(reinterpret_cast<const char*>(_bytes + _at), n);
        _at += n;
        return true;
    }
    // `count` elements of 4 bytes, refused before allocating when the bytes
    // left cannot hold them.
    template <class T> bool Array(std::uint64_t count, std::vector<T>& values)
    {
        // Dividing the bytes left, rather than multiplying the count, keeps a huge count from
        // overflowing. With 10 bytes left, 10 / 4 is 2, so a count of 3 is refused.
        if (!_ok || count > Left() / 4)
        {
            return Fail();
        }
        const std::size_t n = static_cast<std::size_t>(count);
        ResizePrefaulted(values, n, _workers);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // An empty vector may have a null data pointer, so the copy is skipped for no elements.
        if (count != 0)
        {
            CopyOnWorkers(values.data(), _bytes + _at, 4 * n, _workers);
        }
        _at += 4 * static_cast<std::size_t>(count);
#else
        for (T& v : values)
        {
            const std::uint32_t bits = U32();
            std::memcpy(&v, &bits, 4);
        }
#endif
        return true;
    }

private:
    const std::uint8_t* _bytes;
    std::size_t _size;
    std::size_t _at = 0;
    bool _ok = true;
    unsigned int _workers;
};

// True for a count of 0, so a mesh without normals passes.
bool AllFinite(const float* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        if (!std::isfinite(values[i]))
        {
            return false;
        }
    }
    return true;
}

// A large mesh's runs of indices are looked at on the workers.
bool IndicesInRange(const std::vector<int>& indices, std::uint64_t nbVertices, unsigned int workers)
{
    constexpr std::size_t kRun = std::size_t{1} << 18;
    // Rounded up so the last, shorter run is included: 600000 indices make 3 runs of up to 262144,
    // the last covering 524288 to 599999.
    const std::size_t runs = (indices.size() + kRun - 1) / kRun;
    return ParallelFor(runs, workers,
                       [&indices, nbVertices](std::size_t run)
                       {
                           const std::size_t end = std::min(indices.size(), (run + 1) * kRun);
                           for (std::size_t i = run * kRun; i < end; ++i)
                           {
                               const int index = indices[i];
                               // The sign is tested before the cast to unsigned. With no vertices
                               // at all, any index is refused.
                               if (index < 0 || static_cast<std::uint64_t>(index) >= nbVertices)
                               {
                                   return false;
                               }
                           }
                           return true;
                       });
}

// Field order here must match ReadFacts exactly, as nothing in the message names the fields. The
// unused-texture count and the texture note are also facts, but they travel in the texture
// section.
void WriteFacts(Writer& w, const SceneFacts& f)
{
    w.Text(f.format);
    w.Text(f.unit);
    w.F64(f.unitInMM);
    w.U32(f.parts);
    w.U32(f.instances);
    // No count precedes these, so the length of facesByKind is itself part of the layout.
    for (const std::uint32_t count : f.facesByKind)
    {
        w.U32(count);
    }
    w.U32(f.unmeshedFaces);
    w.F64(f.deflectionInMM);
    w.F64(f.angleInDegrees);
    w.F64(f.meshMilliseconds);
    w.U8(f.hasSolidVolume ? 1 : 0);
    w.F64(f.solidVolumeMM3);
}

bool ReadFacts(Reader& r, SceneFacts& f, std::string& error)
{
    // The results of the single reads are ignored on purpose: a failure sticks in the reader and
    // the Ok() test after the last field catches it.
    r.Text(f.format);
    r.Text(f.unit);
    f.unitInMM = r.F64();
    f.parts = r.U32();
    f.instances = r.U32();
    for (std::uint32_t& count : f.facesByKind)
    {
        count = r.U32();
    }
    f.unmeshedFaces = r.U32();
    f.deflectionInMM = r.F64();
    f.angleInDegrees = r.F64();
    f.meshMilliseconds = r.F64();
    const std::uint8_t hasSolidVolume = r.U8();
    f.solidVolumeMM3 = r.F64();
    if (!r.Ok())
    {
        error = "the facts are cut short";
        return false;
    }
    const double values[] = {f.deflectionInMM, f.angleInDegrees, f.meshMilliseconds};
    for (const double v : values)
    {
        if (!std::isfinite(v) || v < 0.0)
        {
            error = "a fact is negative or not finite";
            return false;
        }
    }
    // The flag must be 0 or 1. The volume must be finite even when the flag says there is none,
    // and a negative one is accepted.
    if (hasSolidVolume > 1 || !std::isfinite(f.solidVolumeMM3))
    {
        error = "the solids' volume is not a finite number";
        return false;
    }
    // Written as !(x > limit) so that zero, negative values and NaN all fail the same test.
    f.hasSolidVolume = hasSolidVolume == 1;
    // Kept within float range so the scale it becomes stays finite.
    if (!std::isfinite(f.unitInMM) || !(f.unitInMM > 1e-30) || f.unitInMM > 1e30)
    {
        error = "the unit is not a positive finite number of millimetres";
        return false;
    }
    return true;
}

// A textured mesh's texture number (checked once the textures are read), wrap and
// coordinates.
bool ReadMeshTexture(Reader& r, std::uint64_t nbVertices, SceneMesh& mesh, std::string& error)
{
    const std::uint32_t texture = r.U32();
    // Elements of a braced list are evaluated left to right, so the two wrap bytes are read in
    // wire order.
    const std::uint8_t wrap[2] = {r.U8(), r.U8()};
    // Two coordinates per vertex. On failure no text is set here; ReadMesh supplies its general
    // one when error is empty.
    if (!r.Array(2 * nbVertices, mesh.uvs))
    {
        return false;
    }
    // Numbers above INT32_MAX would turn negative in the cast below, and a negative texture number
    // means an untextured mesh to the rest of this code. The wraps are checked before they are
    // cast to the enumeration.
    if (texture > static_cast<std::uint32_t>(INT32_MAX) || wrap[0] >= kTextureWrapCount ||
        wrap[1] >= kTextureWrapCount)
    {
        error = "a mesh's texture has an unknown number or wrap";
        return false;
    }
    if (!AllFinite(mesh.uvs.data(), mesh.uvs.size()))
    {
        error = "a texture coordinate is not finite";
        return false;
    }
    mesh.texture = static_cast<std::int32_t>(texture);
    mesh.wrap[0] = static_cast<TextureWrap>(wrap[0]);
    mesh.wrap[1] = static_cast<TextureWrap>(wrap[1]);
    return true;
}

// A mesh's fixed fields, the counts its arrays follow.
struct MeshHeader
{
    std::uint8_t colorFlags = 0; // 1 own colour, 2 material colour, 4 corner colours, 8 texture
    bool hasNormals = false;
    std::uint64_t nbVertices = 0;
    std::uint64_t nbTriangles = 0;
};

// Reads the fixed part in full, then checks it, so a cut-short header is reported as such rather
// than as a bad flag. Flags 1 and 2 go into the mesh; 4 and 8 stay in the header, where they tell
// ReadMesh which arrays follow.
bool ReadMeshHeader(Reader& r, SceneMesh& mesh, MeshHeader& h, std::string& error)
{
    const std::uint8_t kind = r.U8();
    h.colorFlags = r.U8();
    const std::uint8_t hasNormals = r.U8();
    mesh.rgba = r.U32();
    mesh.materialRgba = r.U32();
    h.nbVertices = r.U32();
    h.nbTriangles = r.U32();
    if (!r.Ok())
    {
        error = "a mesh header is cut short";
        return false;
    }
    // Four flag bits are defined, so 15 is the largest valid combination.
    if (kind >= kMeshKindCount || h.colorFlags > 15 || hasNormals > 1)
    {
        error = "a mesh has an unknown kind or flag";
        return false;
    }
    mesh.kind = static_cast<MeshKind>(kind);
    mesh.hasColor = (h.colorFlags & 1u) != 0;
    mesh.hasMaterialColor = (h.colorFlags & 2u) != 0;
    h.hasNormals = hasNormals != 0;
    return true;
}

// Checks the sizes, reads the arrays in the encoder's order, then checks their contents. The
// texture number is left for ReadScene, since the textures come later in the message.
bool ReadMesh(Reader& r, SceneMesh& mesh, std::string& error)
{
    MeshHeader h;
    if (!ReadMeshHeader(r, mesh, h, error))
    {
        return false;
    }
    // Offsets are ints of 3 * vertex number, also once face normals have
    // copied corners.
    const std::uint64_t mostVertices =
        h.hasNormals ? h.nbVertices : FaceNormalVertexBound(h.nbVertices, h.nbTriangles);
    // INT_MAX / 3 is 715827882, the largest vertex count whose threefold offset still fits an int.
    if (mostVertices > static_cast<std::uint64_t>(INT_MAX / 3))
    {
        error = "a mesh has too many vertices";
        return false;
    }
    // The vertices get room for those copies, which the bytes of the
    // vertices and triangles they are made for must justify.
    if (mostVertices > r.Left() / 12)
    {
        error = "a mesh's arrays are cut short";
        return false;
    }
    // Reserved before the array is read, so the vector starts with room for the corners face
    // normals may add as well as for the vertices in the message.
    mesh.vertices.reserve(static_cast<std::size_t>(3 * mostVertices));
    // The short circuit keeps the order: vertices, normals, triangles, corner colours, texture.
    // Products such as 3 * nbVertices are 64-bit and start from 32-bit counts, so they cannot
    // overflow.
    if (!r.Array(3 * h.nbVertices, mesh.vertices) ||
        (h.hasNormals && !r.Array(3 * h.nbVertices, mesh.normals)) ||
        !r.Array(3 * h.nbTriangles, mesh.triangles) ||
        ((h.colorFlags & 4u) != 0 && !r.Array(h.nbVertices, mesh.vertexRgba)) ||
        ((h.colorFlags & 8u) != 0 && !ReadMeshTexture(r, h.nbVertices, mesh, error)))
    {
        // Keeps the more precise text ReadMeshTexture may have set.
        error = error.empty() ? "a mesh's arrays are cut short" : error;
        return false;
    }
    // Vertices may be non-finite: the voxel pass drops and counts such
    // triangles. A normal is packed as it is, so it must be a number.
    if (!AllFinite(mesh.normals.data(), mesh.normals.size()))
    {
        error = "a normal is not finite";
        return false;
    }
    // Checked against the vertices in the message, not against the larger bound used for the
    // reservation.
    if (!IndicesInRange(mesh.triangles, h.nbVertices, r.Workers()))
    {
        error = "a triangle refers to a vertex its mesh does not have";
        return false;
    }
    return true;
}

// Nodes must be read in ascending order: depths[self] is computed from the parent's entry, which
// an earlier call filled in. Node 0 is the one root, so the nodes form a single tree without
// cycles.
bool ReadNode(Reader& r, std::size_t self, std::size_t nbMeshes, std::vector<int>& depths,
              SceneNode& node, std::string& error)
{
    // The root's -1 crosses as 0xFFFFFFFF and becomes -1 again here.
    node.parent = static_cast<std::int32_t>(r.U32());
    for (float& m : node.matrix)
    {
        m = r.F32();
    }
    const std::uint32_t nbRefs = r.U32();
    const std::uint8_t hasColor = r.U8();
    node.rgba = r.U32();
    // The reference count was read before the colour fields, so it does not sit directly in front
    // of its array. This test also catches a failure in any of the reads above, since Array
    // refuses once the reader has failed.
    if (!r.Array(nbRefs, node.meshes) || !r.Text(node.name))
    {
        error = "a node is cut short";
        return false;
    }
    if (hasColor > 1)
    {
        error = "a node has an unknown colour flag";
        return false;
    }
    node.hasColor = hasColor != 0;
    for (const char c : node.name)
    {
        // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would
        // otherwise be negative and count as control characters.
        if (static_cast<unsigned char>(c) < 0x20)
        {
            error = "a node's name holds a control character";
            return false;
        }
    }
    const bool rootOk = self == 0 && node.parent == -1;
    const bool childOk =
        self > 0 && node.parent >= 0 && static_cast<std::size_t>(node.parent) < self;
    // Runs before depths is indexed with the parent, which keeps that index within the entries
    // already filled.
    if (!rootOk && !childOk)
    {
        error = "a node's parent does not come before it";
        return false;
    }
    // The root has depth 0 and its children 1, so a node at depth 256 is accepted and one at 257
    // refused.
    depths[self] = self == 0 ? 0 : depths[static_cast<std::size_t>(node.parent)] + 1;
    if (depths[self] > kMaxSceneDepth)
    {
        error = "the node hierarchy is deeper than " + std::to_string(kMaxSceneDepth);
        return false;
    }
    if (!AllFinite(node.matrix, 16))
    {
        error = "a node's matrix is not finite";
        return false;
    }
    for (const std::uint32_t mesh : node.meshes)
    {
        if (mesh >= nbMeshes)
        {
            error = "a node refers to a mesh the scene does not have";
            return false;
        }
    }
    return true;
}

// The images after the nodes, present only when a mesh is textured or a texture was
// not used: each size is checked before its texels are allocated.
bool ReadTextures(Reader& r, SceneData& scene, std::string& error)
{
    scene.facts.texturesUnused = r.U32();
    const std::uint32_t count = r.U32();
    // The note is read first so that the bytes left belong to the images alone. An image takes at
    // least 12 bytes: width, height and one 4-byte texel.
    if (!r.Text(scene.facts.textureNote) || count > r.Left() / 12)
    {
        error = "the textures are cut short";
        return false;
    }
    if (count == 0 && scene.facts.texturesUnused == 0)
    { // the encoder leaves such a section out, so the message would not encode to itself
        error = "the texture section holds nothing";
        return false;
    }
    for (char& c : scene.facts.textureNote)
    { // one line, whatever the reader sent
        c = static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    scene.textures.resize(count);
    for (TextureImage& image : scene.textures)
    {
        image.width = r.U32();
        image.height = r.U32();
        // A size that was cut short reads as 0 and is refused here too. The product is taken in 64
        // bits so that it cannot wrap before it is compared.
        if (image.width == 0 || image.height == 0 || image.width > kMaxTextureSide ||
            image.height > kMaxTextureSide ||
            std::uint64_t{image.width} * image.height > kMaxTexturePixels)
        {
            error = "a texture's size is zero or past the most the tool takes";
            return false;
        }
        if (!r.Array(std::uint64_t{image.width} * image.height, image.rgba))
        {
            error = "the textures are cut short";
            return false;
        }
    }
    return true;
}

// Reads the sections in wire order and makes the checks that need more than one of them. It may
// leave the scene partly filled on failure; DecodeSceneWire clears it.
bool ReadScene(Reader& r, SceneData& scene, std::string& error)
{
    if (!ReadFacts(r, scene.facts, error))
    {
        return false;
    }
    // The smallest mesh takes 19 bytes and the smallest node 81: a count that
    // the bytes left cannot hold is refused before anything is allocated.
    const std::uint32_t nbMeshes = r.U32();
    // 19 is three single bytes plus four 32-bit fields of a mesh header with empty arrays. 81 for
    // a node is parent 4, matrix 64, reference count 4, colour flag 1, colour 4 and name length 4.
    // A field added to either changes its number.
    if (!r.Ok() || nbMeshes > r.Left() / 19)
    {
        error = "the mesh count is larger than the message";
        return false;
    }
    scene.meshes.resize(nbMeshes);
    for (SceneMesh& mesh : scene.meshes)
    {
        if (!ReadMesh(r, mesh, error))
        {
            return false;
        }
    }
    const std::uint32_t nbNodes = r.U32();
    // Zero nodes are refused, so a decoded scene has a root.
    if (!r.Ok() || nbNodes == 0 || nbNodes > r.Left() / 81)
    {
        error = "the node count is zero or larger than the message";
        return false;
    }
    scene.nodes.resize(nbNodes);
    std::vector<int> depths(nbNodes, 0);
    for (std::size_t i = 0; i < nbNodes; ++i)
    {
        if (!ReadNode(r, i, nbMeshes, depths, scene.nodes[i], error))
        {
            return false;
        }
    }
    // Nothing announces the texture section: bytes left after the last node are taken to be one.
    if (r.Left() != 0 && !ReadTextures(r, scene, error))
    {
        return false;
    }
    if (r.Left() != 0)
    {
        error = "bytes follow the scene";
        return false;
    }
    for (const SceneMesh& mesh : scene.meshes)
    {
        // Possible only now that the textures are known. Without a texture section the list is
        // empty, so a mesh with any texture number is refused.
        if (mesh.texture >= 0 && static_cast<std::size_t>(mesh.texture) >= scene.textures.size())
        {
            error = "a mesh refers to a texture the scene does not have";
            return false;
        }
    }
    return true;
}

// A file's name may hold anything; our side refuses control characters, so they cross as spaces.
std::string CleanName(std::string name)
{
    for (char& c : name)
    {
        c = static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    return name;
}

} // namespace

// Runs through the whole scene even after a refusal, but sends nothing more; the outcome shows in
// the final Finish.
bool EncodeSceneWire(const SceneData& scene, SceneWireSink& sink)
{
    Writer w(sink);
    w.Header(kSceneMessage);
    WriteFacts(w, scene.facts);
    w.U32(static_cast<std::uint32_t>(scene.meshes.size()));
    for (const SceneMesh& mesh : scene.meshes)
    {
        w.U8(static_cast<std::uint8_t>(mesh.kind));
        // Flags follow from what the mesh holds: an own colour and a texture, with no corner
        // colours, give 1 + 8 = 9.
        w.U8(static_cast<std::uint8_t>(
            (mesh.hasColor ? 1u : 0u) | (mesh.hasMaterialColor ? 2u : 0u) |
            (mesh.vertexRgba.empty() ? 0u : 4u) | (mesh.texture < 0 ? 0u : 8u)));
        w.U8(mesh.normals.empty() ? 0 : 1);
        w.U32(mesh.rgba);
        w.U32(mesh.materialRgba);
        // Only vertices and triangles are counted. The decoder derives the other lengths from
        // them, so normals must be as long as vertices, corner colours one per vertex and texture
        // coordinates two per vertex; otherwise every later field is read from the wrong place.
        w.U32(static_cast<std::uint32_t>(mesh.vertices.size() / 3));
        w.U32(static_cast<std::uint32_t>(mesh.triangles.size() / 3));
        w.Array(mesh.vertices);
        w.Array(mesh.normals);
        w.Array(mesh.triangles);
        w.Array(mesh.vertexRgba);
        if (mesh.texture >= 0)
        {
            w.U32(static_cast<std::uint32_t>(mesh.texture));
            w.U8(static_cast<std::uint8_t>(mesh.wrap[0]));
            w.U8(static_cast<std::uint8_t>(mesh.wrap[1]));
            w.Array(mesh.uvs);
        }
    }
    w.U32(static_cast<std::uint32_t>(scene.nodes.size()));
    for (const SceneNode& node : scene.nodes)
    {
        w.U32(static_cast<std::uint32_t>(node.parent));
        for (const float m : node.matrix)
        {
            w.F32(m);
        }
        w.U32(static_cast<std::uint32_t>(node.meshes.size()));
        w.U8(node.hasColor ? 1 : 0);
        w.U32(node.rgba);
        w.Array(node.meshes);
        w.Text(CleanName(node.name));
    }
    // Untextured scenes end here, as they always have.
    if (!scene.textures.empty() || scene.facts.texturesUnused != 0)
    {
        w.U32(scene.facts.texturesUnused);
        w.U32(static_cast<std::uint32_t>(scene.textures.size()));
        w.Text(scene.facts.textureNote);
        for (const TextureImage& image : scene.textures)
        {
            w.U32(image.width);
            w.U32(image.height);
            w.Array(image.rgba);
        }
    }
    return w.Finish();
}

std::vector<std::uint8_t> EncodeSceneWire(const SceneData& scene)
{
    VectorSink sink;
    static_cast<void>(EncodeSceneWire(scene, sink)); // a vector takes every piece
    // A member is not moved implicitly on return, so std::move spares a copy of the whole message.
    return std::move(sink.bytes);
}

// A text over kMaxText bytes is cut. An empty one encodes, but DecodeSceneWire reports it as
// damaged.
std::vector<std::uint8_t> EncodeSceneWireError(const std::string& message)
{
    VectorSink sink;
    Writer w(sink);
    w.Header(kErrorMessage);
    w.Text(message);
    static_cast<void>(w.Finish());
    return std::move(sink.bytes);
}

// Checks the header, then branches on the message kind. The scene is reset at the start and again
// when reading it fails, so on a false return the caller finds an empty scene, not a partial one.
bool DecodeSceneWire(const std::uint8_t* bytes, std::size_t size, SceneData& scene,
                     std::string& error, bool& readerFailed, unsigned int workers)
{
    readerFailed = false;
    scene = SceneData();
    Reader r(bytes, size, workers);
    std::uint8_t magic[4];
    for (std::uint8_t& b : magic)
    {
        b = r.U8();
    }
    const std::uint32_t version = r.U32();
    const std::uint8_t message = r.U8();
    if (!r.Ok() || std::memcmp(magic, kMagic, 4) != 0 || version != kVersion)
    {
        error = "the hand-over does not start with its header";
        return false;
    }
    if (message == kErrorMessage)
    {
        std::string text;
        // The text must be present, not empty, and end the message exactly.
        if (!r.Text(text) || r.Left() != 0 || text.empty())
        {
            error = "the reader's error message is damaged";
            return false;
        }
        for (char& c : text)
        { // one line, whatever the reader sent
            if (static_cast<unsigned char>(c) < 0x20)
            {
                c = ' ';
            }
        }
        error = text;
        // Set only once the error message has proved well formed, which lets the caller tell the
        // reader's own report from damaged bytes.
        readerFailed = true;
        return false;
    }
    if (message != kSceneMessage)
    {
        error = "the hand-over holds an unknown message";
        return false;
    }
    if (!ReadScene(r, scene, error))
    {
        scene = SceneData();
        return false;
    }
    return true;
}
