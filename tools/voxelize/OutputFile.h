// Whole-file output: every export is built in memory and then written to a
// temporary file beside its destination and renamed over it, so a failure at
// any point leaves no partial file under the requested name.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// False with a one-line `error` naming the path when the file cannot be written.
[[nodiscard]] bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size,
                                       std::string& error);

[[nodiscard]] inline bool WriteFileAtomically(const std::string& path,
                                              const std::vector<unsigned char>& bytes,
                                              std::string& error)
{
    return WriteFileAtomically(path, bytes.data(), bytes.size(), error);
}

[[nodiscard]] inline bool WriteFileAtomically(const std::string& path, const std::string& text,
                                              std::string& error)
{
    return WriteFileAtomically(path, text.data(), text.size(), error);
}
