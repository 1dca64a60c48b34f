// The y-up formats by extension, compared without case.
#include "export/UpAxis.h"

#include <cctype>
#include <initializer_list>

namespace
{

// Only the text after the last dot of the whole path is compared, so "part.v2.OBJ" gives "obj"; a
// path without a dot gives an empty extension, which matches none of the lists passed here.
bool HasExtension(const std::string& path, std::initializer_list<const char*> extensions)
{
    const std::size_t dot = path.find_last_of('.');
    std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    for (char& c : extension)
    {
        // tolower is undefined for negative values, which a plain char can hold, hence the
        // unsigned cast.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const char* one : extensions)
    {
        if (extension == one)
        {
            return true;
        }
    }
    return false;
}

} // namespace

UpAxis FormatUpAxis(const std::string& modelPath)
{
    // Any extension not listed falls to z, PLY and OFF included.
    return HasExtension(modelPath, {"gltf", "glb", "obj", "fbx", "dae", "ms3d", "x", "x3d"})
               ? UpAxis::kY
               : UpAxis::kZ;
}

bool FormatLeavesUpOpen(const std::string& modelPath)
{
    return HasExtension(modelPath, {"ply", "off"});
}
