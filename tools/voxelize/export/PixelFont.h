// PixelFont: a 5 x 7 dot font for the picture's legend and its "no cells"
// notice, drawn straight into an RGB buffer. It holds the digits, the signs of
// a printed number and the few capitals the legend uses; other characters
// draw as blanks. Each dot is `scale` pixels square; a glyph advances 6 dots.
#pragma once

#include <string>
#include <vector>

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = 6;

// The width in pixels of `text` at `scale`, without the last glyph's gap.
int TextWidth(const std::string& text, int scale);

// Draws `text` with its top-left corner at (x, y) in a `width` x `height` RGB
// buffer; dots off the buffer are left out.
void DrawText(const std::string& text, int x, int y, int scale, unsigned char grey,
              std::vector<unsigned char>& rgb, int width, int height);
