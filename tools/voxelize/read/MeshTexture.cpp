// The images are decoded by TextureImage.h. An external file is opened only by a relative
// name without "..", and only when the resolved path stays in the model's folder, so a
// model cannot make the reader hand over files from elsewhere.
#include "read/MeshTexture.h"

#include "scene/SceneData.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace
{

// Finds, decodes and attaches the texture of each mesh it is given. Apply picks the material's
// texture and coordinate channel, and Image turns the texture's name into an index in the scene's
// textures, from an embedded image or a file that InsideFolder has accepted. Failures travel back
// as an index of -1 with a reason, which Note counts in the scene's facts. The remembered indices
// belong to one SceneData, so an object must be used with the same scene throughout.
constexpr std::size_t kMostFileBytes = std::size_t{256} << 20;

// Empty when the path doesn't exist. realpath allocates its result with malloc, hence the free.
std::string Resolved(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
    {
        return std::string();
    }
    std::string out = real;
    std::free(real);
    return out;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// An embedded image: compressed bytes (mHeight 0), else raw texels.
bool DecodeEmbedded(const aiTexture& texture, TextureImage& image, std::string& why)
{
    // With mHeight 0, mWidth is the number of compressed bytes, not a width in pixels.
    if (texture.mHeight == 0)
    {
        const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(texture.pcData);
        return DecodeTextureImage(bytes, texture.mWidth, image, why);
    }
    if (!TextureSizeFits(texture.mWidth, texture.mHeight, why))
    {
        return false;
    }
    image.width = texture.mWidth;
    image.height = texture.mHeight;
    image.rgba.resize(std::size_t{texture.mWidth} * texture.mHeight);
    for (std::size_t i = 0; i < image.rgba.size(); ++i)
    {
        const aiTexel& t = texture.pcData[i];
        // Red goes in the top byte and alpha in the lowest: 11, 22, 33, 44 in hex become
        // 0x11223344.
        image.rgba[i] =
            std::uint32_t{t.r} << 24 | std::uint32_t{t.g} << 16 | std::uint32_t{t.b} << 8 | t.a;
    }
    return true;
}

// The file's path inside `folder` (resolved), or "" with `why` when it lies elsewhere.
std::string InsideFolder(const std::string& folder, std::string name, std::string& why)
{
    for (char& c : name)
    {
        // Done before the split below, so that `..\x.png` is seen to climb just as `../x.png` is.
        c = c == '\\' ? '/' : c;
    }
    bool climbs = false;
    for (std::size_t at = 0; at <= name.size();)
    {
        // Compares whole segments: `a/../b.png` climbs, `a..b.png` doesn't. After the last segment
        // `at` is one past the size, which ends the loop.
        const std::size_t end = std::min(name.find('/', at), name.size());
        climbs = climbs || name.compare(at, end - at, "..") == 0;
        at = end + 1;
    }
    if (name.empty() || name.front() == '/' || climbs)
    {
        why = "a texture named outside the model's folder (" + name + ")";
        return std::string();
    }
    std::string path = Resolved(folder + "/" + name);
    if (path.empty())
    {
        why = "a texture file that cannot be found (" + name + ")";
        return std::string();
    }
    // Compared after links are resolved, so a link leading out is caught. The added slash matters:
    // without it `/m/cars/x.png` would pass for the folder `/m/car`.
    if (folder.empty() || path.compare(0, folder.size() + 1, folder + "/") != 0)
    {
        why = "a texture that leads outside the model's folder (" + name + ")";
        return std::string();
    }
    return path;
}

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& why)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    // A failed open or seek is caught here too, and the size is limited before it is used to
    // allocate.
    if (!in || size < 0 || static_cast<std::uint64_t>(size) > kMostFileBytes)
    {
        why = "a texture file that cannot be read (" + path + ")";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    if (!in)
    {
        why = "a texture file that cannot be read (" + path + ")";
        return false;
    }
    return true;
}

// Repeat is the answer for a missing or unlisted mode; decal is treated as clamp.
TextureWrap WrapOf(const aiMaterial& material, aiTextureType type, bool v)
{
    int mode = aiTextureMapMode_Wrap;
    const aiReturn found = v ? material.Get(AI_MATKEY_MAPPINGMODE_V(type, 0), mode)
                             : material.Get(AI_MATKEY_MAPPINGMODE_U(type, 0), mode);
    if (found != aiReturn_SUCCESS)
    {
        return TextureWrap::kRepeat;
    }
    return mode == aiTextureMapMode_Mirror ? TextureWrap::kMirror
           : mode == aiTextureMapMode_Clamp || mode == aiTextureMapMode_Decal
               ? TextureWrap::kClamp
               : TextureWrap::kRepeat;
}

void Note(SceneData& scene, const std::string& why)
{
    // Counts every call but keeps only the first reason.
    if (scene.facts.texturesUnused++ == 0)
    {
        scene.facts.textureNote = why;
    }
}

} // namespace

// The scene is held by reference and must outlive this object. If the folder can't be resolved it
// stays empty, and InsideFolder then refuses every external file.
MeshTextures::MeshTextures(const aiScene& model, const std::string& modelPath)
    : _model(model), _folder(Resolved(FolderOf(modelPath)))
{
}

// Failures are remembered as well, so a bad image shared by many meshes is tried once and gives
// each of them the same reason.
int MeshTextures::Image(const std::string& file, SceneData& scene, std::string& why)
{
    const auto known = _images.find(file);
    if (known != _images.end())
    {
        why = known->second.why;
        return known->second.index;
    }
    TextureImage image;
    bool decoded = false;
    if (const aiTexture* embedded = _model.GetEmbeddedTexture(file.c_str()))
    {
        decoded = DecodeEmbedded(*embedded, image, why);
    }
    else
    {
        const std::string path = InsideFolder(_folder, file, why);
        std::vector<std::uint8_t> bytes;
        decoded = !path.empty() && ReadFile(path, bytes, why) &&
                  DecodeTextureImage(bytes.data(), bytes.size(), image, why);
    }
    int index = -1;
    if (decoded)
    {
        // Taken before the push, so it is the new image's own position.
        index = static_cast<int>(scene.textures.size());
        scene.textures.push_back(std::move(image));
    }
    _images[file] = Known{index, why};
    return index;
}

// Scene mesh `mesh` must already exist. It is written only at the end, so every early return
// leaves it as it was.
void MeshTextures::Apply(const aiMesh& source, std::size_t mesh, SceneData& scene)
{
    if (source.mMaterialIndex >= _model.mNumMaterials ||
        _model.mMaterials[source.mMaterialIndex] == nullptr)
    {
        return;
    }
    const aiMaterial& material = *_model.mMaterials[source.mMaterialIndex];
    aiTextureType type = aiTextureType_BASE_COLOR;
    aiString file;
    if (material.GetTexture(type, 0, &file) != aiReturn_SUCCESS)
    {
        // `type` keeps the slot that was found, because the channel and wrap lookups below must
        // ask about the same one. A material with neither texture isn't counted as a failure.
        type = aiTextureType_DIFFUSE;
        if (material.GetTexture(type, 0, &file) != aiReturn_SUCCESS)
        {
            return;
        }
    }
    int channel = 0;
    if (material.Get(AI_MATKEY_UVWSRC(type, 0), channel) != aiReturn_SUCCESS)
    {
        channel = 0;
    }
    std::string why;
    // The range is tested first, since the channel comes from the file and later indexes
    // mTextureCoords.
    if (channel < 0 || channel >= AI_MAX_NUMBER_OF_TEXTURECOORDS ||
        !source.HasTextureCoords(static_cast<unsigned int>(channel)))
    {
        Note(scene, "no texture coordinates for its texture");
        return;
    }
    const int image = Image(file.C_Str(), scene, why);
    if (image < 0)
    {
        Note(scene, why);
        return;
    }
    const aiVector3D* coords = source.mTextureCoords[channel];
    std::vector<float> uvs(std::size_t{source.mNumVertices} * 2);
    for (std::size_t v = 0; v < source.mNumVertices; ++v)
    {
        // Pairs in the source's vertex order: vertex 3 has its u at 6 and its v at 7.
        uvs[2 * v] = coords[v].x;
        uvs[2 * v + 1] = coords[v].y;
        if (!std::isfinite(uvs[2 * v]) || !std::isfinite(uvs[2 * v + 1]))
        {
            Note(scene, "a texture coordinate that is not a finite number");
            return;
        }
    }
    SceneMesh& to = scene.meshes[mesh];
    to.texture = image;
    to.wrap[0] = WrapOf(material, type, false);
    to.wrap[1] = WrapOf(material, type, true);
    to.uvs = std::move(uvs);
}
