// The y-up formats by extension, compared without case.
#include "export/UpAxis.h"

#include <cctype>

UpAxis FormatUpAxis(const std::string& modelPath)
{
    const std::size_t dot = modelPath.find_last_of('.');
    std::string extension = dot == std::string::npos ? std::string() : modelPath.substr(dot + 1);
    for (char& c : extension)
    {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const char* yUp : {"gltf", "glb", "obj", "fbx", "dae"})
    {
        if (extension == yUp)
        {
            return UpAxis::kY;
        }
    }
    return UpAxis::kZ;
}
