// Which files the STEP and IGES reader takes, by their names' extensions. Inline: the
// tool picks the reader with them before the module that reads such files is loaded,
// and the module uses them too.
#pragma once

#include <cctype>
#include <string>

inline std::string LowerExtension(const std::string& path)
{
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    {
        return std::string();
    }
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
    {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension;
}

// True when the name ends in .iges or .igs (any case).
inline bool IsIgesFile(const std::string& path)
{
    const std::string extension = LowerExtension(path);
    return extension == "iges" || extension == "igs";
}

// True when the name ends in .step, .stp, .iges or .igs (any case).
inline bool IsCadFile(const std::string& path)
{
    const std::string extension = LowerExtension(path);
    return extension == "step" || extension == "stp" || IsIgesFile(path);
}
