// The model reader's hand-over seen from our side: a scene survives the round
// trip field for field, every truncated prefix is refused, and each kind of
// damage a broken or hostile reader could send is refused with its reason
// before anything is built or allocated from it.
#include "read/SceneWire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

namespace
{

// Two meshes (the second a coloured cylinder without normals), three nodes,
// the second mesh shared.
SceneData SmallScene()
{
    // Several tests depend on the exact shape of this scene. The byte offsets further down count
    // the three characters of the format text, the one of the unit text, and the sizes of the
    // first mesh's arrays, so a change to any of these moves the offsets too.
    SceneData s;
    s.facts.format = "cad";
    s.facts.unit = "m";
    s.facts.unitInMM = 1000.0;
    s.facts.parts = 2;
    s.facts.instances = 3;
    s.facts.facesByKind[2] = 1;
    s.facts.deflectionInMM = 0.25;
    SceneMesh a;
    a.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    a.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    a.triangles = {0, 1, 2};
    // The copy is taken before the material colour and the vertex colours are set on `a`, so the
    // second mesh has neither. RoundTripKeepsEveryField checks that both stay absent; moving this
    // line further down would break it.
    SceneMesh b = a;
    b.kind = MeshKind::kCylinder;
    b.hasColor = true;
    b.rgba = 0xFF8000FFu;
    a.hasMaterialColor = true;
    a.materialRgba = 0x336699FFu;
    a.vertexRgba = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu};
    b.vertices[0] = std::numeric_limits<float>::infinity(); // dropped later, not here
    b.normals.clear();
    s.meshes = {a, b};
    s.nodes.resize(3);
    s.nodes[0].meshes = {0};
    s.nodes[1].parent = 0;
    s.nodes[1].matrix[12] = 5.0f;
    s.nodes[1].meshes = {1};
    s.nodes[2].parent = 1;
    // The same mesh twice in one node, and also in node 1: the list has to cross with its
    // duplicate and not as a set.
    s.nodes[2].meshes = {1, 1};
    // The line break is replaced one for one, so the name crosses as the 9 bytes "bracket 2". It
    // belongs to the last node and therefore ends an untextured message, which is what the offsets
    // counted from the end rely on.
    s.nodes[2].name = "bracket\n2";
    s.nodes[1].hasColor = true;
    s.nodes[1].rgba = 0x00FF00FFu;
    return s;
}

// The first mesh textured: a 2 x 1 image, mirrored in v, and a note of one unused texture.
void AddTexture(SceneData& s)
{
    // Works on a scene from SmallScene: the three uv pairs below match the three vertices of its
    // first mesh, and the second mesh is left untextured. The last v of 2 lies outside 0 ... 1 and
    // still has to cross unchanged.
    s.meshes[0].texture = 0;
    s.meshes[0].wrap[1] = TextureWrap::kMirror;
    s.meshes[0].uvs = {0, 0, 1, 0, 0.5f, 2};
    TextureImage image;
    image.width = 2;
    image.height = 1;
    // One value per texel, so 2 x 1 gives two. The damage cases change width or height alone and
    // leave these two texels in place, so that size and content disagree.
    image.rgba = {0x11223344u, 0x55667788u};
    s.textures = {image};
    s.facts.texturesUnused = 1;
    s.facts.textureNote = "a JPEG\nimage";
}

// For tests that need no more than success and the error text. The flag that tells a reader's own
// error from a damaged message is dropped here; tests that care about it call DecodeSceneWire
// directly.
bool Decode(const std::vector<std::uint8_t>& bytes, SceneData& scene, std::string& error)
{
    bool readerFailed = false;
    return DecodeSceneWire(bytes.data(), bytes.size(), scene, error, readerFailed);
}

TEST(SceneWire, RoundTripKeepsEveryField)
{
    const SceneData in = SmallScene();
    SceneData out;
    std::string error;
    ASSERT_TRUE(Decode(EncodeSceneWire(in), out, error)) << error;
    EXPECT_EQ(out.facts.format, "cad");
    EXPECT_EQ(out.facts.unit, "m");
    EXPECT_EQ(out.facts.unitInMM, 1000.0);
    EXPECT_EQ(out.facts.instances, 3u);
    EXPECT_EQ(out.facts.facesByKind[2], 1u);
    EXPECT_EQ(out.facts.deflectionInMM, 0.25);
    ASSERT_EQ(out.meshes.size(), 2u);
    EXPECT_EQ(out.meshes[1].kind, MeshKind::kCylinder);
    EXPECT_TRUE(out.meshes[1].hasColor);
    EXPECT_EQ(out.meshes[1].rgba, 0xFF8000FFu);
    // The infinite first coordinate equals itself, so this comparison also shows that the decoder
    // lets a non-finite vertex through, whereas a non-finite normal, matrix or texture coordinate
    // is refused in the damage table. A NaN here would fail the comparison even if it crossed
    // intact.
    EXPECT_EQ(out.meshes[1].vertices, in.meshes[1].vertices);
    EXPECT_EQ(out.meshes[0].normals, in.meshes[0].normals);
    EXPECT_TRUE(out.meshes[1].normals.empty()) << "no normals are made up on the way";
    EXPECT_EQ(out.meshes[0].triangles, in.meshes[0].triangles);
    ASSERT_EQ(out.nodes.size(), 3u);
    EXPECT_EQ(out.nodes[2].parent, 1);
    EXPECT_EQ(out.nodes[1].matrix[12], 5.0f);
    EXPECT_EQ(out.nodes[2].meshes, (std::vector<std::uint32_t>{1, 1}));
    EXPECT_TRUE(out.meshes[0].hasMaterialColor);
    EXPECT_FALSE(out.meshes[1].hasMaterialColor);
    EXPECT_EQ(out.meshes[0].materialRgba, 0x336699FFu);
    EXPECT_EQ(out.meshes[0].vertexRgba, in.meshes[0].vertexRgba);
    EXPECT_TRUE(out.meshes[1].vertexRgba.empty());
    EXPECT_EQ(out.nodes[2].name, "bracket 2") << "a control character crosses as a space";
    EXPECT_EQ(out.nodes[1].name, "");
    EXPECT_TRUE(out.nodes[1].hasColor);
    EXPECT_EQ(out.nodes[1].rgba, 0x00FF00FFu);
    EXPECT_FALSE(out.nodes[2].hasColor);
}

// Textures cross after the nodes, only when there are any: an untextured scene's message
// still ends with its last node's name.
TEST(SceneWire, TexturesCrossAfterTheNodesOnlyWhenThereAreAny)
{
    SceneData in = SmallScene();
    const std::vector<std::uint8_t> plain = EncodeSceneWire(in);
    AddTexture(in);
    const std::vector<std::uint8_t> textured = EncodeSceneWire(in);
    SceneData out;
    std::string error;
    ASSERT_TRUE(Decode(textured, out, error)) << error;
    EXPECT_EQ(out.meshes[0].texture, 0);
    EXPECT_EQ(out.meshes[0].wrap[0], TextureWrap::kRepeat);
    EXPECT_EQ(out.meshes[0].wrap[1], TextureWrap::kMirror);
    EXPECT_EQ(out.meshes[0].uvs, in.meshes[0].uvs);
    EXPECT_EQ(out.meshes[1].texture, -1);
    EXPECT_TRUE(out.meshes[1].uvs.empty());
    ASSERT_EQ(out.textures.size(), 1u);
    EXPECT_EQ(out.textures[0].width, 2u);
    EXPECT_EQ(out.textures[0].rgba, in.textures[0].rgba);
    EXPECT_EQ(out.facts.texturesUnused, 1u);
    EXPECT_EQ(out.facts.textureNote, "a JPEG image") << "one line";
    // The name's 9 bytes being the last ones shows that nothing at all is written for absent
    // textures, not even a zero count.
    EXPECT_EQ(std::string(plain.end() - 9, plain.end()), "bracket 2");
    // `out` still holds the textured scene of the first decode. The empty texture list and the
    // unused count of 0 below therefore show that a decode replaces what the scene held before.
    ASSERT_TRUE(Decode(plain, out, error)) << error;
    EXPECT_TRUE(out.textures.empty());
    EXPECT_EQ(out.facts.texturesUnused, 0u);
}

TEST(SceneWire, ReaderErrorComesBackAsOneLine)
{
    const std::vector<std::uint8_t> bytes = EncodeSceneWireError("cannot load x.ply:\nbad header");
    SceneData out;
    std::string error;
    // Decoding returns false both for a damaged message and for an intact one that carries the
    // reader's own error; this flag tells the two apart. It starts false here and true in the
    // damage table, so in both places the decoder itself has to set it.
    bool readerFailed = false;
    EXPECT_FALSE(DecodeSceneWire(bytes.data(), bytes.size(), out, error, readerFailed));
    EXPECT_TRUE(readerFailed);
    EXPECT_EQ(error, "cannot load x.ply: bad header");
}

// Records each piece; refuses every piece once `refuseFrom` bytes are taken.
class RecordingSink : public SceneWireSink
{
public:
    std::vector<std::uint8_t> bytes;
    // Kept for comparing addresses only. The content is copied into `bytes` at once, so a piece's
    // memory need not outlive the call that handed it over.
    std::vector<const std::uint8_t*> pieces;
    std::size_t refuseFrom = SIZE_MAX;

    bool Put(const std::uint8_t* data, std::size_t size) override
    {
        // A piece is taken whole or not at all: a total of exactly `refuseFrom` still passes, one
        // byte more is refused and leaves the record as it was. The default of SIZE_MAX lets every
        // piece of these tests through.
        if (bytes.size() + size > refuseFrom)
        {
            return false;
        }
        pieces.push_back(data);
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
};

TEST(SceneWire, BigArraysReachTheSinkUncopiedAndARefusalStopsTheEncoding)
{
    SceneData scene = SmallScene();
    // 30000 vertices make 360000 bytes for each of the two arrays, far more than all the small
    // fields together, so gathering them with those fields would show up as a missing address
    // below.
    scene.meshes[0].vertices.assign(std::size_t{3} * 30000, 1.0f);
    scene.meshes[0].normals.assign(std::size_t{3} * 30000, 0.0f);
    RecordingSink sink;
    ASSERT_TRUE(EncodeSceneWire(scene, sink));
    EXPECT_EQ(sink.bytes, EncodeSceneWire(scene)) << "the pieces make the whole message";
    const auto* vertices = reinterpret_cast<const std::uint8_t*>(scene.meshes[0].vertices.data());
    EXPECT_NE(std::find(sink.pieces.begin(), sink.pieces.end(), vertices), sink.pieces.end())
        << "the vertex array is handed over as it is, not copied";
    EXPECT_LT(sink.pieces.size(), 8u) << "small fields are gathered into few pieces";

    RecordingSink refusing;
    // Just 113 bytes precede the first mesh's vertex array (105 up to its vertex count, then 8 for
    // the two counts), so the limit is passed at the latest when the 360000-byte array is handed
    // over. The encoder has to pass the sink's false on to its caller.
    refusing.refuseFrom = 1000;
    EXPECT_FALSE(EncodeSceneWire(scene, refusing));
}

TEST(SceneWire, EveryTruncatedPrefixIsRefused)
{
    const std::vector<std::uint8_t> bytes = EncodeSceneWire(SmallScene());
    // Starts at length 0, where the empty vector's data() may be null, and stops one byte short of
    // the whole. The scene has to be untextured: the texture section is optional, so a textured
    // message cut right after its last node's name would be complete again.
    for (std::size_t keep = 0; keep < bytes.size(); ++keep)
    {
        SceneData out;
        std::string error;
        EXPECT_FALSE(
            Decode(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + keep), out, error))
            << "prefix of " << keep << " bytes";
        EXPECT_TRUE(out.meshes.empty() && out.nodes.empty()) << "nothing half-decoded is kept";
    }
}

// A case may set one of the two functions or both: `change` runs on the scene, the scene is
// encoded, then `patch` runs on the bytes. An entry given as nullptr is an empty std::function and
// is skipped. `reason` has to be a part of the decoder's error, not all of it.
struct Damage
{
    const char* name;
    std::function<void(SceneData&)> change;                // applied before encoding, or
    std::function<void(std::vector<std::uint8_t>&)> patch; // applied to the bytes
    const char* reason;
};

// Overwrites four bytes in place, lowest byte first, as the message stores its counts: 10 becomes
// 0A 00 00 00. The length stays the same, and `at` + 4 must not pass the end of the bytes.
void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
    {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Offset of the first mesh's vertex count: header 9, facts (two texts of 3
// and 1 bytes with their lengths, 8 + 4 * 7 + 24, the solids' volume 1 + 8), mesh count,
// kind, colour and normal flags, rgba and material rgba. The second mesh's follows the
// first's counts and arrays (three vertices with normals and colours, one triangle) and
// its own flags.
constexpr std::size_t kFirstVertexCount = 9 + (4 + 3) + (4 + 1) + 8 + 28 + 24 + 9 + 4 + 11;
// Back from the vertex count at 105 over the mesh's 11 bytes of flags and colours, the mesh
// count's 4, and the 9 of the flag with its double: 81.
constexpr std::size_t kSolidVolumeFlag = kFirstVertexCount - 11 - 4 - 9;
// The 8 are the vertex and triangle counts, then come vertices and normals of 36 bytes each,
// vertex colours and indices of 12 each, and the second mesh's own 11 bytes: 105 + 115 = 220.
constexpr std::size_t kSecondVertexCount = kFirstVertexCount + 8 + 36 + 36 + 12 + 12 + 11;
// The last node's name: its length, then its 9 bytes, end the message.
constexpr std::size_t kLastNameFromEnd = 9;

TEST(SceneWire, RefusesDamageWithItsReason)
{
    // Serves only to check the two offsets. Each has to land on the low byte of a vertex count,
    // which is 3 for both meshes; after a change of layout the patches would hit other fields, so
    // the test stops here at once.
    const std::vector<std::uint8_t> plain = EncodeSceneWire(SmallScene());
    ASSERT_EQ(plain[kFirstVertexCount], 3u) << "the offsets above follow the layout";
    ASSERT_EQ(plain[kSecondVertexCount], 3u) << "the offsets above follow the layout";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Damage cases[] = {
        {"BadMagic", nullptr, [](std::vector<std::uint8_t>& b) { b[0] = 'X'; }, "header"},
        {"OtherVersion", nullptr, [](std::vector<std::uint8_t>& b) { b[4] = 9; }, "header"},
        {"UnknownMessage", nullptr, [](std::vector<std::uint8_t>& b) { b[8] = 7; },
         "unknown message"},
        {"TrailingByte", nullptr, [](std::vector<std::uint8_t>& b) { b.push_back(0); },
         "textures are cut short"},
        {"BytesAfterTheTextures", AddTexture, [](std::vector<std::uint8_t>& b) { b.push_back(0); },
         "bytes follow"},
        {"VertexCountBeyondMessage", nullptr,
         [](std::vector<std::uint8_t>& b) { PutU32(b, kFirstVertexCount, 0x10000000u); },
         "cut short"},
        {"TriangleCountBeyondMessage", nullptr,
         [](std::vector<std::uint8_t>& b) { PutU32(b, kFirstVertexCount + 4, 0xFFFFFFFFu); },
         "cut short"},
        {"IndexOutsideMesh", [](SceneData& s) { s.meshes[0].triangles[1] = 3; }, nullptr,
         "vertex its mesh does not have"},
        {"UnknownKind", [](SceneData& s) { s.meshes[0].kind = static_cast<MeshKind>(4); }, nullptr,
         "unknown kind"},
        {"UnknownNormalFlag", nullptr,
         [](std::vector<std::uint8_t>& b) { b[kFirstVertexCount - 9] = 2; },
         "unknown kind or flag"},
        {"UnknownColourFlag", nullptr,
         [](std::vector<std::uint8_t>& b) { b[kFirstVertexCount - 10] = 16; },
         "unknown kind or flag"},
        {"ControlCharacterInName", nullptr,
         [](std::vector<std::uint8_t>& b) { b[b.size() - kLastNameFromEnd + 7] = '\t'; },
         "control character"},
        {"UnknownNodeColourFlag", nullptr,
         [](std::vector<std::uint8_t>& b) { b[b.size() - kLastNameFromEnd - 4 - 8 - 4 - 1] = 2; },
         "unknown colour flag"},
        {"NameBeyondMessage", nullptr,
         [](std::vector<std::uint8_t>& b) { PutU32(b, b.size() - kLastNameFromEnd - 4, 10); },
         "cut short"},
        // Without normals each triangle may add a vertex: the offsets of
        // INT_MAX / 3 - 1 vertices and 2 triangles would not fit an int.
        {"FaceNormalCopiesBeyondOffsets", nullptr,
         [](std::vector<std::uint8_t>& b)
         {
             // INT_MAX / 3 - 1 is 715827881; two more vertices make 715827883, and three floats
             // for each give 2147483649, just past INT_MAX at 2147483647. The message does not
             // hold that many vertices either, so the expected reason also requires this check to
             // come before the one on length.
             PutU32(b, kSecondVertexCount, INT_MAX / 3 - 1);
             PutU32(b, kSecondVertexCount + 4, 2);
         },
         "too many vertices"},
        {"UnknownSolidVolumeFlag", nullptr,
         [](std::vector<std::uint8_t>& b) { b[kSolidVolumeFlag] = 2; }, "solids' volume"},
        {"NanSolidVolume",
         [](SceneData& s) { s.facts.solidVolumeMM3 = std::numeric_limits<double>::quiet_NaN(); },
         nullptr, "solids' volume"},
        {"NanNormal", [nan](SceneData& s) { s.meshes[0].normals[4] = nan; }, nullptr,
         "normal is not finite"},
        {"InfiniteMatrix",
         [](SceneData& s) { s.nodes[1].matrix[0] = std::numeric_limits<float>::infinity(); },
         nullptr, "matrix is not finite"},
        {"ParentAfterChild", [](SceneData& s) { s.nodes[1].parent = 2; }, nullptr,
         "parent does not come before"},
        {"RootWithParent", [](SceneData& s) { s.nodes[0].parent = 0; }, nullptr,
         "parent does not come before"},
        {"NoNodes", [](SceneData& s) { s.nodes.clear(); }, nullptr, "node count"},
        {"MeshReferenceOutside", [](SceneData& s) { s.nodes[2].meshes[0] = 2; }, nullptr,
         "mesh the scene does not have"},
        {"TooDeep",
         [](SceneData& s)
         {
             // Every node hangs from the one before it, so the last has kMaxSceneDepth + 1 nodes
             // above it. Parents still come before their children, which leaves depth as the fault
             // to be found.
             s.nodes.resize(kMaxSceneDepth + 2);
             for (std::size_t i = 1; i < s.nodes.size(); ++i)
             {
                 s.nodes[i].parent = static_cast<std::int32_t>(i - 1);
             }
         },
         nullptr, "deeper than"},
        {"TextureOutsideScene",
         [](SceneData& s)
         {
             AddTexture(s);
             // The scene has one texture, so 0 is the only valid number and 1 the first one
             // outside.
             s.meshes[0].texture = 1;
         },
         nullptr, "texture the scene does not have"},
        {"TextureWithoutImages",
         [](SceneData& s)
         {
             AddTexture(s);
             // The first mesh goes on naming texture 0, which an empty list does not have either.
             s.textures.clear();
             s.facts.texturesUnused = 0;
         },
         nullptr, "texture the scene does not have"},
        {"UnknownWrap",
         [](SceneData& s)
         {
             AddTexture(s);
             s.meshes[0].wrap[0] = static_cast<TextureWrap>(3);
         },
         nullptr, "unknown number or wrap"},
        {"NanTextureCoordinate",
         [nan](SceneData& s)
         {
             AddTexture(s);
             s.meshes[0].uvs[3] = nan;
         },
         nullptr, "texture coordinate is not finite"},
        {"EmptyTextureSection", nullptr,
         [](std::vector<std::uint8_t>& b) { b.insert(b.end(), 12, 0); }, "holds nothing"},
        {"TextureOfNoTexels",
         [](SceneData& s)
         {
             AddTexture(s);
             s.textures[0].width = 0;
         },
         nullptr, "texture's size"},
        {"TexturePastTheLargest",
         [](SceneData& s)
         {
             AddTexture(s);
             s.textures[0].width = kMaxTextureSide + 1;
         },
         nullptr, "texture's size"},
        {"TexelsBeyondMessage",
         [](SceneData& s)
         {
             AddTexture(s);
             // 2 x 4000 texels would take 32000 bytes where two texels follow. The expected reason
             // is the missing data and not the size, so 4000 has to remain a permitted side
             // length.
             s.textures[0].height = 4000;
         },
         nullptr, "textures are cut short"},
        {"ZeroUnit", [](SceneData& s) { s.facts.unitInMM = 0.0; }, nullptr, "unit"},
        {"NanFact", [](SceneData& s) { s.facts.meshMilliseconds = std::nan(""); }, nullptr,
         "not finite"},
    };
    for (const Damage& c : cases)
    {
        SCOPED_TRACE(c.name);
        SceneData scene = SmallScene();
        if (c.change)
        {
            c.change(scene);
        }
        // The encoder writes a broken scene as it stands, with bad indices, unknown kinds and NaNs
        // included. The refusal below is thus the decoder's own work.
        std::vector<std::uint8_t> bytes = EncodeSceneWire(scene);
        if (c.patch)
        {
            c.patch(bytes);
        }
        SceneData out;
        std::string error;
        // Starts true so that the check below shows the decoder clearing it: damage must not pass
        // for an error reported by the reader.
        bool readerFailed = true;
        EXPECT_FALSE(DecodeSceneWire(bytes.data(), bytes.size(), out, error, readerFailed));
        EXPECT_FALSE(readerFailed);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

} // namespace
