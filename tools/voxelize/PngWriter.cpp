// Software rasteriser for the picture. Each visible face is a parallelogram
// P0 + a E1 + b E2 (a, b in [0, 1]) on screen; a pixel centre is mapped back to
// (a, b) through the inverse of [E1 E2], which gives both the inside test and
// the depth, interpolated linearly since the projection is orthographic.
#include "PngWriter.h"

#include "VoxelCells.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

// Renders a cell set as a square orthographic picture and encodes it as PNG in memory. FormatPng
// sets up a Canvas with the basis of the chosen view, reserves a band for the legend, lets Frame
// set the scale and offsets, and only then has DrawCells send the cube faces turned to the viewer
// to Canvas::Face. Face resolves overlaps through the canvas's depth buffer, so cells need no
// sorting. The legend is drawn last, and libpng encodes the finished pixels.
struct Vec3
{
    double x, y, z;
};

Vec3 Widen(const QELMathPointf& p)
{
    return Vec3{static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z)};
}

double Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Screen right, screen up and towards the viewer, orthonormal.
const Vec3 kRight = {-1.0 / std::sqrt(2.0), 1.0 / std::sqrt(2.0), 0.0};
const Vec3 kUp = {-1.0 / std::sqrt(6.0), -1.0 / std::sqrt(6.0), 2.0 / std::sqrt(6.0)};
const Vec3 kToViewer = {1.0 / std::sqrt(3.0), 1.0 / std::sqrt(3.0), 1.0 / std::sqrt(3.0)};

constexpr unsigned char kBackground = 245;
constexpr double kOutline = 0.07; // of a face's side, darkened along its edges

struct Canvas
{
    int size;
    double scale, offsetX, offsetY; // screen = scale * view + offset
    std::vector<unsigned char> rgb;
    std::vector<double> depth;

    void Project(const Vec3& p, double& sx, double& sy, double& d) const
    {
        sx = scale * Dot(p, kRight) + offsetX;
        sy = offsetY - scale * Dot(p, kUp);
        d = Dot(p, kToViewer);
    }

    // The pixels a span covers, clamped in double before the conversion, so a
    // face far off the picture never reaches an int it does not fit.
    bool PixelSpan(double lo, double hi, int& first, int& last) const
    {
        const double from = std::max(0.0, std::floor(lo));
        const double to = std::min(static_cast<double>(size - 1), std::ceil(hi));
        if (!(from <= to))
        {
            return false;
        }
        first = static_cast<int>(from);
        last = static_cast<int>(to);
        return true;
    }

    void Face(const Vec3& origin, const Vec3& e1, const Vec3& e2, const double colour[3],
              bool outline)
    {
        double x0, y0, d0, x1, y1, d1, x2, y2, d2;
        Project(origin, x0, y0, d0);
        Project(Vec3{origin.x + e1.x, origin.y + e1.y, origin.z + e1.z}, x1, y1, d1);
        Project(Vec3{origin.x + e2.x, origin.y + e2.y, origin.z + e2.z}, x2, y2, d2);
        const double ax = x1 - x0, ay = y1 - y0, bx = x2 - x0, by = y2 - y0;
        // Signed area of the projected parallelogram; near zero, the face is seen edge-on and the
        // mapping back to (a, b) has no inverse.
        const double det = ax * by - ay * bx;
        // A face with a coordinate that is not finite has a det that is not.
        if (!std::isfinite(det) || std::fabs(det) < 1e-12)
        {
            return;
        }
        // x1 + bx is the corner opposite the origin, P0 + E1 + E2, so the box covers all four
        // corners.
        const double minX = std::min({x0, x1, x2, x1 + bx}), maxX = std::max({x0, x1, x2, x1 + bx});
        const double minY = std::min({y0, y1, y2, y1 + by}), maxY = std::max({y0, y1, y2, y1 + by});
        int px0 = 0, px1 = -1, py0 = 0, py1 = -1;
        if (!PixelSpan(minX, maxX, px0, px1) || !PixelSpan(minY, maxY, py0, py1))
        {
            return;
        }
        for (int py = py0; py <= py1; ++py)
        {
            for (int px = px0; px <= px1; ++px)
            {
                // Tests the pixel's centre, relative to P0. With E1 = (4, 0) and E2 = (0, 2) det
                // is 8, and the offset (3, 1) gives a = 6 / 8 = 0.75 and b = 4 / 8 = 0.5, which is
                // inside.
                const double cx = px + 0.5 - x0, cy = py + 0.5 - y0;
                const double a = (cx * by - cy * bx) / det;
                const double b = (ax * cy - ay * cx) / det;
                // Bounds are inclusive, so a centre exactly on an edge shared by two faces is not
                // left as a hole.
                if (a < 0.0 || a > 1.0 || b < 0.0 || b > 1.0)
                {
                    continue;
                }
                const double d = d0 + a * (d1 - d0) + b * (d2 - d0);
                const std::size_t at =
                    static_cast<std::size_t>(py) * static_cast<std::size_t>(size) +
                    static_cast<std::size_t>(px);
                // On equal depth the face drawn first stays.
                if (d <= depth[at])
                {
                    continue;
                }
                depth[at] = d;
                // The smallest of the four values is the distance to the nearest edge as a
                // fraction of the side, so the outline scales with the cell and foreshortens with
                // the face.
                const bool edge = outline && std::min({a, 1.0 - a, b, 1.0 - b}) < kOutline;
                const double shade = edge ? 0.6 : 1.0;
                for (int c = 0; c < 3; ++c)
                {
                    rgb[at * 3 + static_cast<std::size_t>(c)] =
                        static_cast<unsigned char>(std::lround(255.0 * colour[c] * shade));
                }
            }
        }
    }
};

// Fits the projected corners of every cell into the square with a margin.
void Frame(const CellSet& cells, Canvas& canvas)
{
    double lo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    double hi[2] = {-lo[0], -lo[1]};
    const double h = static_cast<double>(cells.halfSize);
    for (const VoxelCell& cell : cells.cells)
    {
        for (int corner = 0; corner < 8; ++corner)
        {
            const Vec3 c = Widen(cell.center);
            const Vec3 p{c.x + ((corner & 1) ? h : -h), c.y + ((corner & 2) ? h : -h),
                         c.z + ((corner & 4) ? h : -h)};
            const double v[2] = {Dot(p, kRight), Dot(p, kUp)};
            for (int a = 0; a < 2; ++a)
            {
                lo[a] = std::min(lo[a], v[a]);
                hi[a] = std::max(hi[a], v[a]);
            }
        }
    }
    const double span = std::max({hi[0] - lo[0], hi[1] - lo[1], 1e-9});
    canvas.scale = canvas.size * 0.9 / span;
    canvas.offsetX = canvas.size * 0.5 - canvas.scale * (lo[0] + hi[0]) * 0.5;
    canvas.offsetY = canvas.size * 0.5 + canvas.scale * (lo[1] + hi[1]) * 0.5;
}

} // namespace

bool FormatPng(const CellSet& cells, int size, std::vector<unsigned char>& png, std::string& error)
{
    Canvas canvas{size, 1.0, 0.0, 0.0, {}, {}};
    const std::size_t pixels = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    canvas.rgb.assign(pixels * 3, kBackground);
    canvas.depth.assign(pixels, -std::numeric_limits<double>::infinity());
    if (!cells.cells.empty())
    {
        Frame(cells, canvas);
    }
    const double h = static_cast<double>(cells.halfSize);
    const double side = 2.0 * h;
    const bool outline = canvas.scale * side >= 4.0;
    // Per face: the outward axis, then the shade that sets the faces apart.
    const double faceShade[3] = {0.80, 0.64, 1.0};
    for (const VoxelCell& cell : cells.cells)
    {
        const Vec3 n = Widen(cell.normal);
        const double base[3] = {0.25 + 0.375 * (n.x + 1.0), 0.25 + 0.375 * (n.y + 1.0),
                                0.25 + 0.375 * (n.z + 1.0)};
        const Vec3 c = Widen(cell.center);
        const Vec3 lo{c.x - h, c.y - h, c.z - h};
        const Vec3 faces[3][3] = {
            {{lo.x + side, lo.y, lo.z}, {0.0, side, 0.0}, {0.0, 0.0, side}}, // +x
            {{lo.x, lo.y + side, lo.z}, {side, 0.0, 0.0}, {0.0, 0.0, side}}, // +y
            {{lo.x, lo.y, lo.z + side}, {side, 0.0, 0.0}, {0.0, side, 0.0}}, // +z
        };
        for (int f = 0; f < 3; ++f)
        {
            const double colour[3] = {std::min(1.0, base[0] * faceShade[f]),
                                      std::min(1.0, base[1] * faceShade[f]),
                                      std::min(1.0, base[2] * faceShade[f])};
            canvas.Face(faces[f][0], faces[f][1], faces[f][2], colour, outline);
        }
    }

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t bytes = 0;
    if (!png_image_write_to_memory(&image, nullptr, &bytes, 0, canvas.rgb.data(), 0, nullptr))
    {
        error = std::string("cannot encode the picture: ") + image.message;
        return false;
    }
    png.resize(bytes);
    if (!png_image_write_to_memory(&image, png.data(), &bytes, 0, canvas.rgb.data(), 0, nullptr))
    {
        error = std::string("cannot encode the picture: ") + image.message;
        png_image_free(&image);
        return false;
    }
    png.resize(bytes);
    return true;
}
