// What a cell takes from its winning triangle at the point of it nearest the cell's
// centre: the corners' colours weighted by that point's barycentric coordinates, or the
// texel of the triangle's texture at that point's texture coordinates. Parents and finest
// cells alike, each at its own centre; the result depends on nothing but the triangle and
// the centre, so not on the order, the threads or the partitions.
#pragma once

#include "QELMathPointf.h"
#include "scene/TextureImage.h"

#include <cstdint>

// Barycentric weights `w` of the point of triangle (a, b, c) nearest p.
void NearestWeights(const double a[3], const double b[3], const double c[3], const double p[3],
                    double w[3]);

// The corners' colours (0xRRGGBBAA) weighted at the point of the triangle (x, y, z of each
// corner) nearest `cell`, each channel rounded.
std::uint32_t CornerColor(const float vertices[9], const std::uint32_t corners[3],
                          const QELMathPointf& cell);

// The texel of `image` nearest the texture coordinates (u, v of each corner) of the point of
// the triangle nearest `cell`; v = 0 is the image's bottom row.
std::uint32_t TextureColor(const float vertices[9], const float uvs[6], const TextureImage& image,
                           const TextureWrap wrap[2], const QELMathPointf& cell);
