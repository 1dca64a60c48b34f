// A decoded base-colour texture as the cells' colours sample it, and how coordinates
// outside [0, 1] reach it. The numbers of TextureWrap are part of the hand-over's bytes.
#pragma once

#include <cstdint>
#include <vector>

enum class TextureWrap : std::uint8_t
{
    kRepeat = 0,
    kClamp = 1,
    kMirror = 2
};
constexpr std::uint8_t kTextureWrapCount = 3;

// Larger images are refused: a side past this is no texture a model means, and the pixels'
// bound keeps one image within 256 MiB.
constexpr std::uint32_t kMaxTextureSide = 16384;
constexpr std::uint64_t kMaxTexturePixels = std::uint64_t{1} << 26;

struct TextureImage
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> rgba; // 0xRRGGBBAA per texel, the top row first
};
