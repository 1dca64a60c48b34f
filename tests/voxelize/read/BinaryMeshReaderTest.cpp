// The packed binary reader against assimp (ModelLoader): on every STL and PLY
// of Debian's model packages that are present and on generated files, a file
// it reads gives assimp's scene bit for bit (vertices, normals, triangles and
// their order, nodes, facts); every variant it leaves alone is one of the
// layouts it does not take.
#include "read/BinaryMeshReader.h"
#include "base/Progress.h"
#include "read/ModelLoader.h"
#include "scene/SceneData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Equal bytes also mean equal NaNs and the same sign of zero, which == on the vectors would not
// show. The empty case is settled first because memcmp may not be given the null pointer an empty
// vector can return.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), 4 * a.size()) == 0);
}

// Field for field, floats by their bits.
void ExpectSameScene(const SceneData& ours, const SceneData& theirs, const std::string& what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(ours.facts.format, theirs.facts.format);
    EXPECT_EQ(ours.facts.unit, theirs.facts.unit);
    EXPECT_EQ(ours.facts.unitInMM, theirs.facts.unitInMM);
    // The loop indexes both lists by one counter, so the sizes must match first. A failing ASSERT
    // leaves only this helper; the caller carries on with its next step.
    ASSERT_EQ(ours.meshes.size(), theirs.meshes.size());
    for (std::size_t m = 0; m < ours.meshes.size(); ++m)
    {
        const SceneMesh& a = ours.meshes[m];
        const SceneMesh& b = theirs.meshes[m];
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.hasColor, b.hasColor);
        EXPECT_EQ(a.rgba, b.rgba);
        EXPECT_EQ(a.hasMaterialColor, b.hasMaterialColor);
        EXPECT_EQ(a.materialRgba, b.materialRgba)
            << std::hex << a.materialRgba << " " << b.materialRgba;
        EXPECT_TRUE(SameBits(a.vertices, b.vertices)) << "vertices of mesh " << m;
        EXPECT_TRUE(SameBits(a.normals, b.normals)) << "normals of mesh " << m;
        EXPECT_EQ(a.triangles, b.triangles) << "triangles of mesh " << m;
    }
    ASSERT_EQ(ours.nodes.size(), theirs.nodes.size());
    for (std::size_t n = 0; n < ours.nodes.size(); ++n)
    {
        EXPECT_EQ(ours.nodes[n].parent, theirs.nodes[n].parent);
        // The sixteen floats of each matrix are copied into vectors only so that SameBits can
        // compare them.
        EXPECT_TRUE(
            SameBits(std::vector<float>(ours.nodes[n].matrix, ours.nodes[n].matrix + 16),
                     std::vector<float>(theirs.nodes[n].matrix, theirs.nodes[n].matrix + 16)));
        EXPECT_EQ(ours.nodes[n].meshes, theirs.nodes[n].meshes);
        EXPECT_EQ(ours.nodes[n].name, theirs.nodes[n].name);
    }
}

// Reads the file through the general loader, with progress output turned off, to get the scene
// that serves as the reference.
bool ReadWithAssimp(const std::string& path, SceneData& scene)
{
    Progress progress(false);
    std::string error;
    return ReadMeshModel(path, scene, progress, error);
}

// Whether ours read the file; when it did, assimp must give the same scene.
bool CompareOnFile(const std::string& path)
{
    SceneData ours;
    if (!ReadBinaryMeshFile(path, ours))
    {
        // A refusal must leave nothing half read behind: no meshes and no nodes.
        EXPECT_TRUE(ours.meshes.empty() && ours.nodes.empty()) << path;
        return false;
    }
    SceneData theirs;
    EXPECT_TRUE(ReadWithAssimp(path, theirs)) << path;
    ExpectSameScene(ours, theirs, path);
    // True says only that our reader took the file. A difference between the scenes is recorded as
    // a test failure and does not change the result.
    return true;
}

// A folder that cannot be opened gives an empty list, so packages that are not installed simply
// add no files. Entries are kept by what BinaryMeshKindOf makes of their name, in whatever order
// readdir returns them.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
    {
        return files;
    }
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (BinaryMeshKindOf(name) != BinaryMeshKind::kNone)
        {
            files.push_back(std::string(folder).append("/").append(name));
        }
    }
    ::closedir(dir);
    return files;
}

// Opening at the end makes the first position the length. If the file cannot be opened the
// position is -1, which turns into the largest 64-bit number and so equals no size computed from a
// facet count.
std::uint64_t FileSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return static_cast<std::uint64_t>(in.tellg());
}

// A binary STL is an 80-byte header, a 4-byte count and 50 bytes a facet, so 3 facets make 84 +
// 150 = 234 bytes. The product is taken in 64 bits, as a large count times 50 would wrap in 32. A
// file shorter than 84 bytes fails the read and gives false.
bool SizedAsBinaryStl(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::uint8_t header[84] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    std::uint32_t facets = 0;
    std::memcpy(&facets, header + 80, 4);
    return in && facets > 0 && FileSize(path) == 84 + 50 * std::uint64_t{facets};
}

TEST(BinaryMeshReader, DebianModelFilesReadAsAssimpReadsThem)
{
    std::vector<std::string> files;
    for (const char* folder :
         {"/usr/share/opencascade/data/stl", "/usr/share/assimp/models/STL",
          "/usr/share/assimp/models/PLY", "/usr/share/assimp/models-nonbsd/STL",
          "/usr/share/assimp/models-nonbsd/PLY"})
    {
        const std::vector<std::string> found = FilesIn(folder);
        files.insert(files.end(), found.begin(), found.end());
    }
    if (files.empty())
    {
        GTEST_SKIP() << "no STL or PLY model package installed";
    }
    int read = 0;
    for (const std::string& path : files)
    {
        const bool ours = CompareOnFile(path);
        read += ours ? 1 : 0;
        if (BinaryMeshKindOf(path) == BinaryMeshKind::kStl)
        {
            // For STL the size alone foretells whether our reader takes the file, so both
            // directions are checked. For PLY it depends on the header's layout, and only the
            // files it does take are compared.
            EXPECT_EQ(ours, SizedAsBinaryStl(path)) << path;
        }
    }
    // If every file were refused no scene would have been compared, and the test would pass
    // without showing anything.
    EXPECT_GT(read, 0);
}

// Writes the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void PutU32(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

void PutF32(Bytes& out, float v)
{
    // The bits are copied with memcpy because reading a float through an integer pointer is
    // undefined.
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutU32(out, bits);
}

void PutText(Bytes& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

// Facets on a random cloud, one normal in four not finite or zero.
Bytes Stl(const std::string& header, std::uint32_t facets, std::uint16_t attributes = 0)
{
    // The generator is local and its seed fixed, so the same arguments give the same file on each
    // call.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    Bytes out(header.begin(), header.end());
    // Brings the header to exactly 80 bytes, filling a short text with zeros and cutting a longer
    // one.
    out.resize(80, 0);
    PutU32(out, facets);
    const float odd[4] = {std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(), 0.0f, -0.0f};
    for (std::uint32_t f = 0; f < facets; ++f)
    {
        for (int k = 0; k < 12; ++k)
        {
            // The first three of the twelve floats are the normal. Facets 1, 5, 9 and so on take
            // theirs from the table, starting one entry further each time: facet 1 gets NaN,
            // infinity, 0 and facet 5 gets infinity, 0, -0. The corners are ordinary numbers
            // throughout.
            PutF32(out, k < 3 && f % 4 == 1 ? odd[(f / 4 + k) % 4] : coordinate(random));
        }
        // The two attribute bytes end the facet's 50, low byte first: 0x801F is written as 1F 80.
        out.push_back(static_cast<std::uint8_t>(attributes));
        out.push_back(static_cast<std::uint8_t>(attributes >> 8));
    }
    return out;
}

// The defaults describe a layout our reader takes, so a case need only change what it is about.
// For lastIndex the value meaning "leave it" is -2, because -1 has to be available as an index to
// write.
struct PlyForm
{
    std::string format = "binary_little_endian 1.0";
    std::string vertexType = "float";
    std::string countType = "uchar";
    std::string indexType = "int";
    std::string indexName = "vertex_indices";
    std::string comments;        // lines inserted after the format line
    std::string extraProperty;   // a line added to the vertex element
    std::string newline = "\n";  // ending every header line
    std::uint8_t corners = 3;    // of the last face
    std::int32_t lastIndex = -2; // replaces the last face's last index when > -2
    std::size_t trailing = 0;    // bytes after the faces
};

// A grid of shared vertices in two triangles per square.
Bytes Ply(const PlyForm& form)
{
    // Twelve by twelve gives 144 vertices and 2 * 11 * 11 = 242 faces. Valid indices end at 143,
    // which is why a case below uses 144 as the first one past them.
    constexpr int kSide = 12;
    const std::uint32_t vertices = kSide * kSide;
    const std::uint32_t faces = 2 * (kSide - 1) * (kSide - 1);
    const std::string& nl = form.newline;
    Bytes out;
    PutText(out, "ply" + nl + "format " + form.format + nl + form.comments + "element vertex " +
                     std::to_string(vertices) + nl);
    for (const char* axis : {"x", "y", "z"})
    {
        PutText(out, "property " + form.vertexType + " " + axis + nl);
    }
    // The extra property is written before the face element starts, so it belongs to the vertices
    // and follows x, y and z.
    PutText(out, form.extraProperty + "element face " + std::to_string(faces) + nl +
                     "property list " + form.countType + " " + form.indexType + " " +
                     form.indexName + nl + "end_header" + nl);
    // Any extra property adds exactly one 4-byte float to each vertex, so the line given must
    // declare a single float.
    const bool extra = !form.extraProperty.empty();
    for (int j = 0; j < kSide; ++j)
    {
        for (int i = 0; i < kSide; ++i)
        {
            PutF32(out, 0.5f * static_cast<float>(i));
            PutF32(out, 0.25f * static_cast<float>(j * j));
            PutF32(out, std::sin(static_cast<float>(i + j)));
            if (extra)
            {
                PutF32(out, 1.0f);
            }
        }
    }
    for (std::uint32_t f = 0; f < faces; ++f)
    {
        const std::uint32_t square = f / 2;
        // The division comes first and gives the row, the remainder the column. Square 13 is row
        // 1, column 2, so v = 1 * 12 + 2 = 14 and its corners are 14, 15, 27 and 26.
        const std::uint32_t v = square / (kSide - 1) * kSide + square % (kSide - 1);
        std::uint32_t corner[4] = {v, v + 1, v + kSide + 1, v + kSide};
        if (f % 2 == 1)
        {
            corner[1] = v + kSide + 1;
            corner[2] = v + kSide;
        }
        const bool last = f + 1 == faces;
        // Only the last face can have another number of corners, and at most 4, the size of the
        // array above.
        const std::uint8_t n = last ? form.corners : 3;
        out.push_back(n);
        for (std::uint8_t k = 0; k < n; ++k)
        {
            // Only the last index of the last face is replaced, so the rest of the file stays
            // valid and that index alone is tested.
            const bool replaced = last && k + 1 == n && form.lastIndex > -2;
            // An index of -1 becomes 0xFFFFFFFF, the same four bytes a signed -1 has. Files with
            // int and uint indices thus differ only in their header.
            PutU32(out, replaced ? static_cast<std::uint32_t>(form.lastIndex) : corner[k]);
        }
    }
    out.insert(out.end(), form.trailing, 0);
    return out;
}

// The first byte after the header's end made a line feed.
Bytes WithLineFeedFirst(Bytes ply)
{
    // The text searched for includes its line feed, so the byte after it is the first of the
    // vertex data. The header must end with a plain line feed and data must follow it.
    const std::string end = "end_header\n";
    const auto at = std::search(ply.begin(), ply.end(), end.begin(), end.end());
    at[static_cast<std::ptrdiff_t>(end.size())] = '\n';
    return ply;
}

// `ply` with a comment line after its first line `line`.
Bytes WithCommentAfter(const std::string& line, Bytes ply)
{
    // The line must occur in the file: otherwise the search gives the end, and the insertion point
    // would lie beyond it. The copy taken by value is the one changed.
    const auto at = std::search(ply.begin(), ply.end(), line.begin(), line.end());
    const std::string comment = "comment inside an element\n";
    ply.insert(at + static_cast<std::ptrdiff_t>(line.size()), comment.begin(), comment.end());
    return ply;
}

// Two vertices and one face between them.
Bytes TwoVertexPly()
{
    Bytes out;
    PutText(out, "ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty float x\n"
                 "property float y\nproperty float z\nelement face 1\n"
                 "property list uchar int vertex_indices\nend_header\n");
    // Six floats make the two vertices, (0, 1, 2) and (3, 4, 5). The face's indices 0, 1, 0 all
    // lie within them, so no index is out of range here.
    for (int k = 0; k < 6; ++k)
    {
        PutF32(out, static_cast<float>(k));
    }
    out.push_back(3);
    for (const std::uint32_t corner : {0u, 1u, 0u})
    {
        PutU32(out, corner);
    }
    return out;
}

// Lets a case build its form inside the table's initializer. The parameter is a plain function
// pointer, so a lambda given to it may not capture.
PlyForm With(void (*change)(PlyForm&))
{
    PlyForm form;
    change(form);
    return form;
}

// The name goes into the trace, while the ending of fileName decides which format is tried. With
// oursReads false the reader has to refuse the file.
struct Case
{
    const char* name;
    const char* fileName;
    Bytes bytes;
    bool oursReads;
};

std::string WriteTemporary(const char* fileName, const Bytes& bytes)
{
    // The process id keeps test runs that share the temporary folder from overwriting each other's
    // files.
    std::string path =
        ::testing::TempDir() + "qelviz-binary-mesh-" + std::to_string(::getpid()) + "-" + fileName;
    // The stream is closed as the function returns, so the caller finds the file complete on disk.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(BinaryMeshReader, GeneratedFilesReadAsAssimpReadsThemOrLeftToIt)
{
    // Forty facets take 84 + 2000 = 2084 bytes; the added byte makes 2085, which no facet count
    // fits.
    Bytes oneByteLong = Stl("", 40);
    oneByteLong.push_back(0);
    const Case cases[] = {
        {"binary STL whose header starts with solid", "a.stl", Stl("solid looks like text", 300),
         true},
        // assimp gives such facets vertex colours, which the cells' attributes carry.
        {"binary STL with colour header and attributes", "b.stl",
         Stl("COLOR=\x10\x20\x30\x40", 64, 0x801F), false},
        {"binary STL with a facet colour only", "g.stl", Stl("", 64, 0x801F), false},
        {"binary STL naming a colour without facet colours", "h.stl",
         Stl("COLOR=\x10\x20\x30\x40", 64), false},
        {"binary STL, upper-case ending", "c.STL", Stl("", 5), true},
        {"STL one byte longer than its facets", "d.stl", oneByteLong, false},
        {"STL without facets", "e.stl", Stl("", 0), false},
        {"binary STL whose header starts with a byte-order mark", "f.stl",
         Stl("\xFE\xFF header", 10), false},
        {"PLY, uchar int vertex_indices", "a.ply", Ply(PlyForm()), true},
        {"PLY, float32 uint8 uint32 vertex_index and comments", "b.ply",
         Ply(With(
             [](PlyForm& f)
             {
                 // These are other names for the same 4-byte and 1-byte types, so the data after
                 // the header is the same as in the default form.
                 f.vertexType = "float32";
                 f.countType = "uint8";
                 f.indexType = "uint32";
                 f.indexName = "vertex_index";
                 f.comments = "comment made here\ncomment\n";
             })),
         true},
        {"PLY, uint indices", "c.ply", Ply(With([](PlyForm& f) { f.indexType = "uint"; })), true},
        {"PLY with a quad", "d.ply", Ply(With([](PlyForm& f) { f.corners = 4; })), false},
        {"PLY with a vertex property more", "e.ply",
         Ply(With([](PlyForm& f) { f.extraProperty = "property float nx\n"; })), false},
        {"PLY big-endian", "f.ply",
         Ply(With([](PlyForm& f) { f.format = "binary_big_endian 1.0"; })), false},
        {"PLY with CR LF lines", "g.ply", Ply(With([](PlyForm& f) { f.newline = "\r\n"; })), false},
        {"PLY with an index past its vertices", "h.ply",
         Ply(With([](PlyForm& f) { f.lastIndex = 144; })), false},
        {"PLY with a negative index", "i.ply", Ply(With([](PlyForm& f) { f.lastIndex = -1; })),
         false},
        {"PLY with bytes after its faces", "j.ply", Ply(With([](PlyForm& f) { f.trailing = 1; })),
         false},
        {"PLY whose data starts with a line feed byte", "l.ply", WithLineFeedFirst(Ply(PlyForm())),
         false},
        {"PLY with a carriage return inside a comment", "m.ply",
         Ply(With([](PlyForm& f) { f.comments = "comment a\rb\n"; })), false},
        {"PLY with two vertices", "n.ply", TwoVertexPly(), false},
        {"PLY with a comment inside its vertex element", "o.ply",
         WithCommentAfter("property float x\n", Ply(PlyForm())), false},
        {"PLY with double indices", "k.ply", Ply(With([](PlyForm& f) { f.indexType = "double"; })),
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = WriteTemporary(c.fileName, c.bytes);
        EXPECT_EQ(CompareOnFile(path), c.oursReads);
        SceneData fromMemory;
        // The reader that works from memory must decide as the one that opens the file did. Its
        // scene is not compared again; only the verdict is checked.
        EXPECT_EQ(
            ReadBinaryMesh(c.bytes.data(), c.bytes.size(), BinaryMeshKindOf(path), fromMemory),
            c.oursReads);
        std::remove(path.c_str());
    }
}

// Takes one file of each format that is accepted whole and offers each shorter beginning of it,
// from zero bytes to one byte less than all. The cuts fall in the header, between records and
// inside them, and none may be accepted.
TEST(BinaryMeshReader, EveryCutOfAFileIsLeftToAssimp)
{
    const Bytes files[] = {Stl("", 3), Ply(PlyForm())};
    const BinaryMeshKind kinds[] = {BinaryMeshKind::kStl, BinaryMeshKind::kPly};
    for (int i = 0; i < 2; ++i)
    {
        for (std::size_t size = 0; size < files[i].size(); ++size)
        {
            SceneData scene;
            // ASSERT stops at the first cut that is wrongly accepted and names its size, where
            // EXPECT could report thousands.
            ASSERT_FALSE(ReadBinaryMesh(files[i].data(), size, kinds[i], scene)) << size;
            ASSERT_TRUE(scene.meshes.empty());
        }
    }
}

} // namespace
