// The point of a triangle nearest a point is the Voronoi-region walk of Ericson,
// "Real-Time Collision Detection" (5.1.5), in double precision. The texel is the nearest
// one, not a blend of four: a texel's own colour, exact and the same on every machine,
// with no colour the texture does not hold.
#include "pass/CellSample.h"

#include <algorithm>
#include <cmath>

namespace
{

// The weights of the point of the triangle nearest `cell`.
void CellWeights(const float vertices[9], const QELMathPointf& cell, double w[3])
{
    double v[3][3];
    for (int i = 0; i < 9; ++i)
    {
        v[i / 3][i % 3] = static_cast<double>(vertices[i]);
    }
    const double p[3] = {static_cast<double>(cell.x), static_cast<double>(cell.y),
                         static_cast<double>(cell.z)};
    NearestWeights(v[0], v[1], v[2], p, w);
}

// The texel in 0 .. n - 1 holding coordinate s: texel i covers [i / n, (i + 1) / n).
std::uint32_t TexelIndex(double s, TextureWrap wrap, std::uint32_t n)
{
    if (!std::isfinite(s))
    {
        return 0;
    }
    double t = s;
    switch (wrap)
    {
    case TextureWrap::kRepeat:
        t = s - std::floor(s);
        break;
    case TextureWrap::kClamp:
        t = std::min(1.0, std::max(0.0, s));
        break;
    case TextureWrap::kMirror:
    {
        const double m = s - 2.0 * std::floor(0.5 * s); // 0 .. 2
        t = m <= 1.0 ? m : 2.0 - m;
        break;
    }
    }
    const double texel = std::floor(t * static_cast<double>(n));
    return static_cast<std::uint32_t>(std::min(static_cast<double>(n - 1), std::max(0.0, texel)));
}

} // namespace

void NearestWeights(const double a[3], const double b[3], const double c[3], const double p[3],
                    double w[3])
{
    double ab[3], ac[3], ap[3], bp[3], cp[3];
    for (int i = 0; i < 3; ++i)
    {
        ab[i] = b[i] - a[i];
        ac[i] = c[i] - a[i];
        ap[i] = p[i] - a[i];
        bp[i] = p[i] - b[i];
        cp[i] = p[i] - c[i];
    }
    const auto dot = [](const double* x, const double* y)
    { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    const double d1 = dot(ab, ap), d2 = dot(ac, ap), d3 = dot(ab, bp), d4 = dot(ac, bp);
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    const double vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
    const auto set = [w](double u, double v, double t)
    {
        w[0] = u;
        w[1] = v;
        w[2] = t;
    };
    if (d1 <= 0.0 && d2 <= 0.0)
    {
        set(1, 0, 0);
    }
    else if (d3 >= 0.0 && d4 <= d3)
    {
        set(0, 1, 0);
    }
    else if (d6 >= 0.0 && d5 <= d6)
    {
        set(0, 0, 1);
    }
    else if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0)
    {
        const double v = d1 / (d1 - d3);
        set(1 - v, v, 0);
    }
    else if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0)
    {
        const double t = d2 / (d2 - d6);
        set(1 - t, 0, t);
    }
    else if (va <= 0.0 && d4 - d3 >= 0.0 && d5 - d6 >= 0.0)
    {
        const double t = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        set(0, 1 - t, t);
    }
    else
    {
        const double sum = va + vb + vc;
        set(va / sum, vb / sum, vc / sum); // inside the face; a degenerate face has no area
    }
}

std::uint32_t CornerColor(const float vertices[9], const std::uint32_t corners[3],
                          const QELMathPointf& cell)
{
    double w[3];
    CellWeights(vertices, cell, w);
    std::uint32_t rgba = 0;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        double channel = 0.0;
        for (int k = 0; k < 3; ++k)
        {
            channel += w[k] * static_cast<double>((corners[k] >> shift) & 0xFFu);
        }
        const double rounded = std::isfinite(channel) ? std::round(channel) : 0.0;
        rgba |= static_cast<std::uint32_t>(std::min(255.0, std::max(0.0, rounded))) << shift;
    }
    return rgba;
}

std::uint32_t TextureColor(const float vertices[9], const float uvs[6], const TextureImage& image,
                           const TextureWrap wrap[2], const QELMathPointf& cell)
{
    double w[3];
    CellWeights(vertices, cell, w);
    double uv[2] = {0.0, 0.0};
    for (std::size_t k = 0; k < 3; ++k)
    {
        uv[0] += w[k] * static_cast<double>(uvs[2 * k]);
        uv[1] += w[k] * static_cast<double>(uvs[2 * k + 1]);
    }
    const std::uint32_t x = TexelIndex(uv[0], wrap[0], image.width);
    const std::uint32_t y = image.height - 1 - TexelIndex(uv[1], wrap[1], image.height);
    return image.rgba[std::size_t{y} * image.width + x];
}
