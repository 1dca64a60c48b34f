// A textured square the tests write: 32 mm in z = 0 with the texture coordinates running
// 0 to 1 along x and y, a green material colour under a 4 x 4 checker of distinct
// colours, written as a PNG by libpng. At --levels 5 each texel spans 8 x 8 cells.
#pragma once

#include "ToolTestSupport.h"

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tooltest
{

constexpr std::uint32_t kSquareMaterial = 0x00FF00FFu;

// The checker's texel at column `x` and row `y` from the top.
inline std::uint32_t CheckerTexel(int x, int y)
{
    return static_cast<std::uint32_t>(32 + 64 * x) << 24 |
           static_cast<std::uint32_t>(32 + 64 * y) << 16 |
           static_cast<std::uint32_t>(15 * (x + 4 * y)) << 8 | 0xFFu;
}

// An RGBA image of `width` x `height` texels (0xRRGGBBAA, the top row first) as a PNG file.
inline bool WritePng(const std::string& path, const std::vector<std::uint32_t>& texels,
                     std::uint32_t width, std::uint32_t height)
{
    std::vector<unsigned char> bytes;
    for (const std::uint32_t t : texels)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
        {
            bytes.push_back(static_cast<unsigned char>(t >> shift));
        }
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr) != 0;
}

inline bool WriteCheckerPng(const std::string& path)
{
    std::vector<std::uint32_t> texels;
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            texels.push_back(CheckerTexel(x, y));
        }
    }
    return WritePng(path, texels, 4, 4);
}

// square.obj and square.mtl in `folder`, the material's texture named `texture`.
inline void WriteTexturedSquare(const std::string& folder, const std::string& texture)
{
    WriteText(folder + "/square.obj", "mtllib square.mtl\no square\nusemtl checker\n"
                                      "v 0 0 0\nv 32 0 0\nv 32 32 0\nv 0 32 0\n"
                                      "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n");
    WriteText(folder + "/square.mtl", "newmtl checker\nKd 0 1 0\nmap_Kd " + texture + "\n");
}

} // namespace tooltest
