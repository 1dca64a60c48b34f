// Byte-string helpers for the platform tests: golden streams are written as
// the hex dumps that docs/formats.md shows ("51 56 58 52 ..."), and failures
// print the bytes the same way so a diff against the document is direct.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

inline std::vector<unsigned char> FromHex(const char* hex)
{
    std::vector<unsigned char> bytes;
    unsigned int value = 0;
    int consumed = 0;
    while (std::sscanf(hex, " %2x%n", &value, &consumed) == 1)
    {
        bytes.push_back(static_cast<unsigned char>(value));
        hex += consumed;
    }
    return bytes;
}

inline std::string ToHex(const unsigned char* data, std::size_t size)
{
    std::string hex;
    char byte[4];
    for (std::size_t i = 0; i < size; ++i)
    {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : " %02x", data[i]);
        hex += byte;
    }
    return hex;
}

inline std::string ToHex(const std::vector<unsigned char>& bytes)
{
    return ToHex(bytes.data(), bytes.size());
}
