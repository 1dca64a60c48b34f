// A decoded base-colour texture as the cells' colours sample it, how coordinates outside
// [0, 1] reach it, and its decoding from an image file's bytes (PNG or JPEG). The numbers
// of TextureWrap are part of the hand-over's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

// False with `why` ("an image of W x H texels, ...") for a size the tool does not take.
bool TextureSizeFits(std::uint32_t width, std::uint32_t height, std::string& why);

// A PNG or JPEG file's bytes into `image`; false with `why`, a phrase for the reader's note
// ("a damaged PNG image (...)", "an image in a format the tool does not decode"), for bytes
// it cannot decode, whatever they hold.
bool DecodeTextureImage(const std::uint8_t* bytes, std::size_t size, TextureImage& image,
                        std::string& why);
