// An isometric picture of the finest cells (--png): every cell drawn as a cube
// with its three faces towards the viewer, coloured by its decoded normal,
// shaded per face, outlined, and hidden surfaces removed with a z-buffer.
// Encoding is libpng's.
//
// The viewer looks from +x +y +z towards the origin with z up, so the +x, +y
// and +z faces are the visible ones.
#pragma once

#include <string>
#include <vector>

struct CellSet;

// A square RGB image of `size` x `size` pixels, PNG-encoded. False with `error`
// when libpng cannot encode it.
[[nodiscard]] bool FormatPng(const CellSet& cells, int size, std::vector<unsigned char>& png,
                             std::string& error);
