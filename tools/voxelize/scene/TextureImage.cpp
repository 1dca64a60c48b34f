// PNG through libpng's simplified reader and JPEG through libjpeg, both of which report a
// damaged file instead of ending the process (libjpeg's error exit jumps back here; the
// frames it leaves hold nothing to destroy). A JPEG is opaque; a grey one is made RGB.
#include "scene/TextureImage.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
// libjpeg's header needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <png.h>

namespace
{

// Works in two steps: the header is read first, so the size is checked before a pixel buffer is
// allocated. `image` is written only after the whole decode succeeds, so a failure leaves it as
// the caller passed it.
bool DecodePng(const std::uint8_t* bytes, std::size_t size, TextureImage& image, std::string& why)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes, size))
    {
        why = std::string("a damaged PNG image (") + png.message + ")";
        return false;
    }
    if (!TextureSizeFits(png.width, png.height, why))
    {
        // The begun read holds libpng's own state, and this early exit has to release it;
        // png_image_finish_read releases it itself, whether it succeeds or fails.
        png_image_free(&png);
        return false;
    }
    // Set before PNG_IMAGE_SIZE, which computes the byte count from the format. libpng converts
    // whatever the file stores to four 8-bit channels.
    png.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr))
    {
        why = std::string("a damaged PNG image (") + png.message + ")";
        return false;
    }
    image.width = png.width;
    image.height = png.height;
    image.rgba.resize(pixels.size() / 4);
    for (std::size_t i = 0; i < image.rgba.size(); ++i)
    {
        const std::uint8_t* p = &pixels[4 * i];
        // Shifts keep the packing independent of byte order: bytes 12 34 56 78 (hex) become
        // 0x12345678.
        image.rgba[i] =
            std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    }
    return true;
}

// `manager` has to stay the first member: the error exit gets a pointer to it and casts that back
// to the whole struct.
struct JpegError
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that its error exit never return. The message is formatted before the jump,
// because the landing code destroys the decoder.
void JumpOnJpegError(j_common_ptr info)
{
    JpegError* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

// Replaces the default handler, which prints to stderr; a warning does not stop the decode.
void QuietJpegWarning(j_common_ptr) {}

struct JpegRead
{
    jpeg_decompress_struct info;
    JpegError error;
    bool tooLarge;
    std::uint32_t width, height; // the header's, once read
};

// Between the jump's set and its use only plain data lives in this frame: `image` and
// `row` belong to the caller, so nothing is left undestroyed.
bool ReadJpeg(JpegRead& r, const std::uint8_t* bytes, std::size_t size, TextureImage& image,
              std::vector<std::uint8_t>& row)
{
    r.tooLarge = false;
    // jpeg_std_error fills in every handler, so the two replacements come after it, and all of
    // this precedes jpeg_create_decompress, which can already report an error.
    r.info.err = jpeg_std_error(&r.error.manager);
    r.error.manager.error_exit = JumpOnJpegError;
    r.error.manager.output_message = QuietJpegWarning;
    if (setjmp(r.error.jump) != 0)
    {
        jpeg_destroy_decompress(&r.info);
        return false;
    }
    jpeg_create_decompress(&r.info);
    jpeg_mem_src(&r.info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&r.info, TRUE);
    // jpeg_read_header sets the default output space, so the override belongs between it and
    // jpeg_start_decompress.
    r.info.out_color_space = JCS_RGB;
    r.width = r.info.image_width;
    r.height = r.info.image_height;
    if (r.width > kMaxTextureSide || r.height > kMaxTextureSide ||
        std::uint64_t{r.width} * r.height > kMaxTexturePixels)
    {
        r.tooLarge = true;
        jpeg_destroy_decompress(&r.info);
        return false;
    }
    jpeg_start_decompress(&r.info);
    const std::uint32_t width = r.info.output_width;
    image.width = width;
    image.height = r.info.output_height;
    image.rgba.resize(std::size_t{width} * image.height);
    row.resize(std::size_t{width} * 3);
    while (r.info.output_scanline < r.info.output_height)
    {
        // Taken before the read, which advances output_scanline.
        std::uint32_t* out = &image.rgba[std::size_t{r.info.output_scanline} * width];
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&r.info, rows, 1);
        for (std::uint32_t x = 0; x < width; ++x)
        {
            const std::uint8_t* p = &row[3 * std::size_t{x}];
            out[x] = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                     std::uint32_t{p[2]} << 8 | 0xFFu;
        }
    }
    jpeg_finish_decompress(&r.info);
    jpeg_destroy_decompress(&r.info);
    return true;
}

bool DecodeJpeg(const std::uint8_t* bytes, std::size_t size, TextureImage& image, std::string& why)
{
    std::vector<std::uint8_t> row;
    JpegRead read;
    if (ReadJpeg(read, bytes, size, image, row))
    {
        return true;
    }
    // A failure partway leaves a sized, partly filled image, so it is reset to empty.
    image = TextureImage();
    // Tested first, because `message` is filled in only by the error exit.
    if (read.tooLarge)
    {
        // Called for its text alone; the same limits have already failed in ReadJpeg.
        static_cast<void>(TextureSizeFits(read.width, read.height, why));
        return false;
    }
    why = std::string("a damaged JPEG image (") + read.error.message + ")";
    return false;
}

} // namespace

bool TextureSizeFits(std::uint32_t width, std::uint32_t height, std::string& why)
{
    // Both limits matter: 16384 x 4096 is exactly 2^26 texels and passes, while 16384 x 16384
    // passes the side test but not the area one. The product is widened to 64 bits so it cannot
    // wrap.
    if (width == 0 || height == 0 || width > kMaxTextureSide || height > kMaxTextureSide ||
        std::uint64_t{width} * height > kMaxTexturePixels)
    {
        why = "an image of " + std::to_string(width) + " x " + std::to_string(height) +
              " texels, past the most the tool takes";
        return false;
    }
    return true;
}

bool DecodeTextureImage(const std::uint8_t* bytes, std::size_t size, TextureImage& image,
                        std::string& why)
{
    static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The format is chosen by the leading bytes alone. Testing the size first keeps short or empty
    // input from being read past its end.
    if (size >= 8 && std::memcmp(bytes, kPng, 8) == 0)
    {
        return DecodePng(bytes, size, image, why);
    }
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
    {
        return DecodeJpeg(bytes, size, image, why);
    }
    why = "an image in a format the tool does not decode";
    return false;
}
