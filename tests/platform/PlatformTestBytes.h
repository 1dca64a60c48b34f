// Byte-string helpers for the platform tests: golden streams are written as
// the hex dumps that docs/formats.md shows ("51 56 58 52 ..."), and failures
// print the bytes the same way so a diff against the document is direct; and
// the seeded random damage the readers are fed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <random>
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

// One to three flipped bits and, one time in four, a cut or a zero-padded
// tail: the damage the readers' acceptance tests feed them.
inline std::vector<unsigned char> RandomlyDamaged(const std::vector<unsigned char>& whole,
                                                  std::mt19937& random)
{
    std::vector<unsigned char> bytes = whole;
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int c = 0; c < changes; ++c)
    {
        bytes[random() % bytes.size()] ^= static_cast<unsigned char>(1u << (random() % 8));
    }
    if (random() % 4 == 0)
    {
        bytes.resize(random() % (bytes.size() + 8), 0);
    }
    return bytes;
}
