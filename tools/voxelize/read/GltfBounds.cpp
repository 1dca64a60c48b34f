// Only the JSON is read: a .glb's header and first chunk, or a .gltf whole. Accessors of
// other component types (quantised positions) declare bounds in their own units and leave
// the box unknown, as does anything the JSON lacks or spells otherwise.
#include "read/GltfBounds.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace
{

// Gathers into one box the position bounds a glTF file declares. DeclaredPositionBox takes the
// text from JsonText, parses it and walks meshes, primitives and their POSITION accessors, and
// AddAccessor widens the box by each. A single primitive without usable bounds discards the whole
// box, since a partial union would refuse good vertices of that primitive. Holds doesn't look at
// `known`, so callers have to test that first.
constexpr std::uint32_t kGlbMagic = 0x46546C67u;      // "glTF"
constexpr std::uint32_t kJsonChunkType = 0x4E4F534Au; // "JSON"
constexpr int kFloatComponent = 5126;

// Put together byte by byte, so neither the host's byte order nor alignment matters: 67 6C 54 46
// gives 0x46546C67.
std::uint32_t Word(const unsigned char* at)
{
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
           std::uint32_t{at[3]} << 24;
}

// A short read gives an empty string, not text padded with zeros. The buffer is allocated before
// reading, so callers keep `length` within the file's size.
std::string Bytes(std::ifstream& in, std::uint64_t at, std::uint64_t length)
{
    std::string text(static_cast<std::size_t>(length), '\0');
    in.seekg(static_cast<std::streamoff>(at));
    in.read(&text[0], static_cast<std::streamsize>(length));
    return in ? text : std::string();
}

// The glTF JSON text, or empty.
std::string JsonText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff end = in.tellg();
    if (!in || end <= 0)
    {
        return std::string();
    }
    const auto size = static_cast<std::uint64_t>(end);
    unsigned char header[20] = {};
    in.seekg(0);
    in.read(reinterpret_cast<char*>(header), sizeof header);
    // A file under 20 bytes, such as a bare `{}`, fails this read and is taken as plain JSON. The
    // failed state must be cleared, or the second read would fail too.
    if (!in || Word(header) != kGlbMagic)
    {
        in.clear();
        return Bytes(in, 0, size);
    }
    const std::uint64_t length = Word(header + 12);
    // The subtraction can't wrap, as 20 bytes were just read: a 120-byte file allows a chunk of at
    // most 100.
    return Word(header + 16) == kJsonChunkType && length <= size - sizeof header
               ? Bytes(in, sizeof header, length)
               : std::string();
}

using Json = nlohmann::json;

// The object's member, or null: the file may hold anything where a member is due.
const Json* Member(const Json& object, const char* key)
{
    if (!object.is_object())
    {
        return nullptr;
    }
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool ThreeFinite(const Json* values, double out[3])
{
    if (values == nullptr || !values->is_array() || values->size() != 3)
    {
        return false;
    }
    for (std::size_t a = 0; a < 3; ++a)
    {
        const Json& value = (*values)[a];
        if (!value.is_number() || !std::isfinite(value.get<double>()))
        {
            return false;
        }
        out[a] = value.get<double>();
    }
    return true;
}

// Widens `box` by the accessor's bounds; false when it declares none that can be used.
bool AddAccessor(const Json& accessors, const Json* index, DeclaredBox& box)
{
    // The unsigned test keeps out negative and fractional indices before the conversion.
    if (index == nullptr || !index->is_number_unsigned() ||
        index->get<std::size_t>() >= accessors.size())
    {
        return false;
    }
    const Json& accessor = accessors[index->get<std::size_t>()];
    const Json* type = Member(accessor, "componentType");
    double lo[3];
    double hi[3];
    if (type == nullptr || !type->is_number_integer() || type->get<int>() != kFloatComponent ||
        !ThreeFinite(Member(accessor, "min"), lo) || !ThreeFinite(Member(accessor, "max"), hi))
    {
        return false;
    }
    for (int a = 0; a < 3; ++a)
    {
        // The first accessor replaces the initial zeros, which would otherwise pull the box to the
        // origin: 5..7 and then 6..9 give 5..9, not 0..9.
        box.lo[a] = box.known ? std::min(box.lo[a], lo[a]) : lo[a];
        box.hi[a] = box.known ? std::max(box.hi[a], hi[a]) : hi[a];
    }
    box.known = true;
    return true;
}

} // namespace

bool DeclaredBox::Holds(const float p[3]) const
{
    // The slack follows the largest side or coordinate: -100..300 has a side of 400, so 0.004 is
    // allowed on every axis.
    double reach = 0.0;
    for (int a = 0; a < 3; ++a)
    {
        reach = std::max({reach, hi[a] - lo[a], std::fabs(lo[a]), std::fabs(hi[a])});
    }
    const double slack = 1e-5 * reach + 1e-30;
    for (int a = 0; a < 3; ++a)
    {
        const auto v = static_cast<double>(p[a]);
        // Written as a negation so that a NaN, which fails both comparisons, is refused.
        if (!(v >= lo[a] - slack && v <= hi[a] + slack))
        {
            return false;
        }
    }
    return true;
}

DeclaredBox DeclaredPositionBox(const std::string& path)
{
    // With exceptions off, bad or empty text gives a discarded value; Member returns null for it
    // and the box stays unknown.
    const Json document = Json::parse(JsonText(path), nullptr, false);
    const Json* accessors = Member(document, "accessors");
    const Json* meshes = Member(document, "meshes");
    if (accessors == nullptr || meshes == nullptr || !accessors->is_array() || !meshes->is_array())
    {
        return DeclaredBox();
    }
    DeclaredBox box;
    for (const Json& mesh : *meshes)
    {
        const Json* primitives = Member(mesh, "primitives");
        if (primitives == nullptr || !primitives->is_array())
        {
            return DeclaredBox();
        }
        for (const Json& primitive : *primitives)
        {
            const Json* attributes = Member(primitive, "attributes");
            if (attributes == nullptr ||
                !AddAccessor(*accessors, Member(*attributes, "POSITION"), box))
            {
                return DeclaredBox();
            }
        }
    }
    return box;
}
