// The glyphs are the classic 5 x 7 terminal shapes, one row per byte with the
// leftmost dot in bit 4.
#include "export/PixelFont.h"

#include <cstdint>
#include <cstring>

namespace
{

// Text is drawn by looking up each character in a constant table of dot rows and painting each set
// dot as a square block of pixels into the caller's RGB buffer. TextWidth and DrawText share the
// same advance per character, so a caller can measure first and then centre or fit the text.
// Nothing is kept between calls.
struct Glyph
{
    char c;
    std::uint8_t rows[kGlyphHeight];
};

// Neither lower-case letters nor the space have an entry, so callers pass capitals. The order of
// entries is free, as Find scans the whole table.
const Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
};

const Glyph* Find(char c)
{
    for (const Glyph& glyph : kGlyphs)
    {
        if (glyph.c == c)
        {
            return &glyph;
        }
    }
    return nullptr;
}

} // namespace

int TextWidth(const std::string& text, int scale)
{
    // Five characters at scale 2 give (5 * 6 - 1) * 2 = 58. Empty text is taken apart because the
    // formula would give -scale.
    return text.empty() ? 0 : (static_cast<int>(text.size()) * kGlyphAdvance - 1) * scale;
}

void DrawText(const std::string& text, int x, int y, int scale, unsigned char grey,
              std::vector<unsigned char>& rgb, int width, int height)
{
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const Glyph* glyph = Find(text[i]);
        if (glyph == nullptr)
        {
            // The position comes from i, so a skipped character still takes up its full advance.
            continue;
        }
        const int left = x + static_cast<int>(i) * kGlyphAdvance * scale;
        for (int row = 0; row < kGlyphHeight; ++row)
        {
            for (int dot = 0; dot < kGlyphWidth; ++dot)
            {
                // Dot 0 tests 0x10 and dot 4 tests 0x01, so a row of 0x0E lights dots 1 to 3.
                if ((glyph->rows[row] & (0x10 >> dot)) == 0)
                {
                    continue;
                }
                for (int py = y + row * scale; py < y + (row + 1) * scale; ++py)
                {
                    for (int px = left + dot * scale; px < left + (dot + 1) * scale; ++px)
                    {
                        // Clipping works per pixel, so a glyph half off the picture keeps its
                        // visible half. The buffer's own size is not consulted: it must hold width
                        // * height * 3 bytes.
                        if (px < 0 || py < 0 || px >= width || py >= height)
                        {
                            continue;
                        }
                        const std::size_t at =
                            (static_cast<std::size_t>(py) * static_cast<std::size_t>(width) +
                             static_cast<std::size_t>(px)) *
                            3;
                        std::memset(&rgb[at], grey, 3);
                    }
                }
            }
        }
    }
}
