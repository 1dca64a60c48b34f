// Software rasteriser for the picture. Each visible face is a parallelogram
// P0 + a E1 + b E2 (a, b in [0, 1]) on screen; a pixel centre is mapped back to
// (a, b) through the inverse of [E1 E2], which gives both the inside test and
// the depth, interpolated linearly since the projection is orthographic.
#include "export/PngWriter.h"

#include "base/Progress.h"

#include "export/PixelFont.h"
#include "result/CellAttributes.h"
#include "result/VoxelCells.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{

// Turns a set of equal cubes into an encoded PNG. ViewBasis picks the screen axes, Frame fits
// scale and offsets to the cells, DrawCells passes the faces turned to the viewer to Canvas::Face,
// and libpng encodes the finished buffer. The faces share the colour and depth buffers in Canvas,
// so cells need no sorting. Frame has to run before DrawCells, because Project relies on the
// values it sets. ChoosePictureColours, where used, comes before FormatPng and leaves pointers in
// the options that must stay valid while the picture is drawn.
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

Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The vector must not be zero, as the division would give components that are not finite;
// ViewBasis replaces a vanishing right vector before it calls this.
Vec3 Unit(const Vec3& v)
{
    const double length = std::sqrt(Dot(v, v));
    return Vec3{v.x / length, v.y / length, v.z / length};
}

// A view: where the viewer is, for a z-up and a y-up model.
struct NamedView
{
    const char* name;
    Vec3 toViewerZUp;
    Vec3 toViewerYUp;
};

// The first entry is also ViewBasis's default, so iso has to stay first. The directions need not
// be of unit length.
const NamedView kViews[] = {
    {"iso", {1, 1, 1}, {1, 1, 1}},      {"front", {0, -1, 0}, {0, 0, 1}},
    {"back", {0, 1, 0}, {0, 0, -1}},    {"left", {-1, 0, 0}, {-1, 0, 0}},
    {"right", {1, 0, 0}, {1, 0, 0}},    {"top", {0, 0, 1}, {0, 1, 0}},
    {"bottom", {0, 0, -1}, {0, -1, 0}},
};

// Screen right, screen up and towards the viewer, orthonormal.
struct Basis
{
    Vec3 right, up, toViewer;
};

// Example for the front of a z-up model: toViewer is (0, -1, 0), up x toViewer gives right = (1,
// 0, 0), and toViewer x right gives screen up = (0, 0, 1).
Basis ViewBasis(const PictureOptions& options)
{
    const bool yUp = options.up == UpAxis::kY;
    const Vec3 up = yUp ? Vec3{0, 1, 0} : Vec3{0, 0, 1};
    // A name that matches no entry silently keeps the iso direction; IsViewName is the way to tell
    // beforehand.
    Vec3 toViewer = yUp ? kViews[0].toViewerYUp : kViews[0].toViewerZUp;
    for (const NamedView& view : kViews)
    {
        if (options.view == view.name)
        {
            toViewer = yUp ? view.toViewerYUp : view.toViewerZUp;
        }
    }
    toViewer = Unit(toViewer);
    Vec3 right = Cross(up, toViewer);
    // For top and bottom the two vectors are parallel and their cross product is zero, which Unit
    // cannot normalise.
    if (Dot(right, right) < 1e-12)
    { // looking along the up axis: the model's front is at the bottom of the picture
        const Vec3 front = yUp ? Vec3{0, 0, 1} : Vec3{0, -1, 0};
        // Seen from the top of a z-up model, (0, 1, 0) x (0, 0, 1) gives right = (1, 0, 0), and
        // screen up becomes (0, 1, 0), away from the front.
        right = Cross(Vec3{-front.x, -front.y, -front.z}, toViewer);
    }
    right = Unit(right);
    // The cross product of two perpendicular unit vectors already has length one, so screen up
    // needs no Unit.
    return Basis{right, Cross(toViewer, right), toViewer};
}

constexpr unsigned char kBackground = 245;
constexpr unsigned char kInk = 70;
constexpr double kOutline = 0.07; // of a face's side, darkened along its edges

// The picture is square, with rows stored from the top: three bytes per pixel in rgb, one value in
// depth. Depth grows towards the viewer, so the larger value wins and the buffer has to start at
// minus infinity.
struct Canvas
{
    int size;
    double scale, offsetX, offsetY; // screen = scale * view + offset
    Basis basis;
    std::vector<unsigned char> rgb;
    std::vector<double> depth;

    void Project(const Vec3& p, double& sx, double& sy, double& d) const
    {
        sx = scale * Dot(p, basis.right) + offsetX;
        // Rows count downwards while screen up points upwards, hence the subtraction.
        sy = offsetY - scale * Dot(p, basis.up);
        d = Dot(p, basis.toViewer);
    }

    // The pixels a span covers, clamped in double before the conversion, so a
    // face far off the picture never reaches an int it does not fit.
    bool PixelSpan(double lo, double hi, int& first, int& last) const
    {
        const double from = std::max(0.0, std::floor(lo));
        const double to = std::min(static_cast<double>(size - 1), std::ceil(hi));
        // A span wholly off the picture leaves from above to: with size 100, a span of 120 to 130
        // gives 120 and 99. Rounding outwards may add a pixel at either end, which the inside test
        // in Face drops.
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
        // The signed area of the face on screen. Its sign cancels in the divisions below, so the
        // order of e1 and e2 does not matter; near zero the face is seen edge-on and has no
        // inverse.
        const double det = ax * by - ay * bx;
        // A face with a coordinate that is not finite has a det that is not.
        if (!std::isfinite(det) || std::fabs(det) < 1e-12)
        {
            return;
        }
        // The fourth corner is x1 + bx, y1 + by, since the projection keeps parallelograms.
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
                // Offsets are taken from the pixel's centre. With E1 = (10, 0), E2 = (0, 20) and
                // an offset of (5, 5), det is 200, a is 0.5 and b is 0.25.
                const double cx = px + 0.5 - x0, cy = py + 0.5 - y0;
                const double a = (cx * by - cy * bx) / det;
                const double b = (ax * cy - ay * cx) / det;
                if (a < 0.0 || a > 1.0 || b < 0.0 || b > 1.0)
                {
                    continue;
                }
                const double d = d0 + a * (d1 - d0) + b * (d2 - d0);
                const std::size_t at =
                    static_cast<std::size_t>(py) * static_cast<std::size_t>(size) +
                    static_cast<std::size_t>(px);
                // On equal depth the face drawn first stays, so cell order decides such ties.
                if (d <= depth[at])
                {
                    continue;
                }
                depth[at] = d;
                // The smallest of the four values is the distance to the nearest side as a
                // fraction of the face, so the band scales with it: a side of 100 pixels gets
                // about 7 dark ones at each end.
                const bool edge = outline && std::min({a, 1.0 - a, b, 1.0 - b}) < kOutline;
                const double shade = edge ? 0.6 : 1.0;
                for (int c = 0; c < 3; ++c)
                {
                    // The colour components must lie in [0, 1] to fit a byte; DrawCells caps them
                    // at 1 before the call.
                    rgb[at * 3 + static_cast<std::size_t>(c)] =
                        static_cast<unsigned char>(std::lround(255.0 * colour[c] * shade));
                }
            }
        }
    }
};

// Fits the projected corners of every cell into the square above the legend,
// with a margin.
void Frame(const CellSet& cells, int legendHeight, Canvas& canvas)
{
    // The bounds start inverted so that the first corner sets both. With no cells they would stay
    // so, which is why FormatPng calls this only for a set that has some.
    double lo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    double hi[2] = {-lo[0], -lo[1]};
    const double h = static_cast<double>(cells.halfSize);
    for (const VoxelCell& cell : cells.cells)
    {
        for (int corner = 0; corner < 8; ++corner)
        {
            const Vec3 c = Widen(cell.center);
            // Bits 0, 1 and 2 of corner choose the sign on x, y and z: corner 5 is +x, -y, +z.
            const Vec3 p{c.x + ((corner & 1) ? h : -h), c.y + ((corner & 2) ? h : -h),
                         c.z + ((corner & 4) ? h : -h)};
            const double v[2] = {Dot(p, canvas.basis.right), Dot(p, canvas.basis.up)};
            for (int a = 0; a < 2; ++a)
            {
                lo[a] = std::min(lo[a], v[a]);
                hi[a] = std::max(hi[a], v[a]);
            }
        }
    }
    // The lower limit keeps the division for the scale from meeting a zero span.
    const double span = std::max({hi[0] - lo[0], hi[1] - lo[1], 1e-9});
    const double height = canvas.size - legendHeight;
    // One scale serves both axes, so cubes keep their proportions. With size 1000 and a legend of
    // 40, the larger extent gets 960 * 0.9 = 864 pixels.
    canvas.scale = std::min(canvas.size, static_cast<int>(height)) * 0.9 / span;
    canvas.offsetX = canvas.size * 0.5 - canvas.scale * (lo[0] + hi[0]) * 0.5;
    // The sign differs from offsetX because Project subtracts the vertical term; both lines bring
    // the middle of the bounds to the middle of the area.
    canvas.offsetY = height * 0.5 + canvas.scale * (lo[1] + hi[1]) * 0.5;
}

// Integer division: a picture of 1024 gets scale 3, and anything below 640 stays at 1.
int TextScale(int size)
{
    return std::max(1, size / 320);
}

// The pixel font has E but no e, so an exponent must be capitalised to show: 0.00001 becomes
// 1E-05.
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    std::string out = text;
    for (char& c : out)
    {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// "CELL 2.5 MM  LEVELS 6  CELLS 9681", or "LEVEL 4 OF 6" for a coarser level;
// shorter forms when the picture is narrow; empty when none fits.
std::string LegendText(const CellSet& cells, int size)
{
    const std::string cell = "CELL " + Number(2.0 * static_cast<double>(cells.halfSize)) + " MM";
    const std::string level =
        cells.nbLevels == cells.treeLevels
            ? "LEVELS " + std::to_string(cells.treeLevels)
            : "LEVEL " + std::to_string(cells.nbLevels) + " OF " + std::to_string(cells.treeLevels);
    const std::string count = "CELLS " + std::to_string(cells.cells.size());
    const std::string gap = "  ";
    const std::string forms[] = {cell + gap + level + gap + count, cell + gap + count, count};
    // Leaves 4 * TextScale pixels on each side, the same margin FormatPng draws the legend with;
    // the two have to change together. Size 640 gives 640 - 16 = 624.
    const int room = size - 4 * TextScale(size) * 2;
    // The forms run from longest to shortest, so the first that fits says the most.
    for (const std::string& text : forms)
    {
        if (TextWidth(text, TextScale(size)) <= room)
        {
            return text;
        }
    }
    return std::string();
}

// A cell's colour before shading: its own where it has one, else its normal's, each
// component mapped from [-1, 1] into [0.25, 1] so that no face is black.
void BaseColour(const VoxelCell& cell, std::uint64_t index, const PictureOptions& options,
                double base[3])
{
    // An entry is a palette index plus one, with 0 for a cell without a colour: entry 1 reads
    // palette[0]. The palette is needed only when colourOf is set.
    const std::uint32_t own = options.colourOf != nullptr ? (*options.colourOf)[index] : 0;
    if (own != 0)
    {
        const std::uint32_t rgba = (*options.palette)[own - 1];
        for (int c = 0; c < 3; ++c)
        {
            // Shifts of 24, 16 and 8 pick red, green and blue; the alpha in the low byte is not
            // used.
            base[c] = static_cast<double>((rgba >> (24 - 8 * c)) & 0xFFu) / 255.0;
        }
        return;
    }
    const Vec3 n = Widen(cell.normal);
    base[0] = 0.25 + 0.375 * (n.x + 1.0);
    base[1] = 0.25 + 0.375 * (n.y + 1.0);
    base[2] = 0.25 + 0.375 * (n.z + 1.0);
}

void DrawCells(const CellSet& cells, const PictureOptions& options, Canvas& canvas)
{
    const double h = static_cast<double>(cells.halfSize);
    const double side = 2.0 * h;
    const bool outline = canvas.scale * side >= 4.0;
    const int upAxis = options.up == UpAxis::kY ? 1 : 2;
    // Faces across the up axis brightest, the other two set apart.
    double axisShade[3] = {0.80, 0.64, 0.64};
    axisShade[upAxis] = 1.0;
    constexpr std::uint64_t kCellsPerStep = 4096;
    std::uint64_t drawn = 0;
    for (const VoxelCell& cell : cells.cells)
    {
        // The position in cells.cells is the key into colourOf, so a cell must be counted even if
        // none of its faces is drawn.
        const std::uint64_t index = drawn++;
        // Progress goes out in batches, and the call after the loop adds the remainder: 10000
        // cells report 4096 twice, then 1808.
        if (options.progress != nullptr && drawn % kCellsPerStep == 0)
        {
            options.progress->Advance(kCellsPerStep);
        }
        double base[3];
        BaseColour(cell, index, options, base);
        const Vec3 c = Widen(cell.center);
        const Vec3 lo{c.x - h, c.y - h, c.z - h};
        for (int axis = 0; axis < 3; ++axis)
        {
            // The sign of this component tells which of the two opposite faces is turned to the
            // viewer, so at most three faces per cell are drawn.
            const double towards = axis == 0   ? canvas.basis.toViewer.x
                                   : axis == 1 ? canvas.basis.toViewer.y
                                               : canvas.basis.toViewer.z;
            if (std::fabs(towards) < 1e-9)
            {
                continue; // seen edge-on
            }
            Vec3 origin = lo;
            Vec3 e1{0, 0, 0}, e2{0, 0, 0};
            // The two other axes span the face: axis 1 gives u = 2 and w = 0.
            const int u = (axis + 1) % 3, w = (axis + 2) % 3;
            (u == 0 ? e1.x : u == 1 ? e1.y : e1.z) = side;
            (w == 0 ? e2.x : w == 1 ? e2.y : e2.z) = side;
            // The origin starts on the low face and moves one side along the axis when the high
            // face is the visible one.
            if (towards > 0.0)
            {
                (axis == 0 ? origin.x : axis == 1 ? origin.y : origin.z) += side;
            }
            const double shade = axisShade[axis];
            const double colour[3] = {std::min(1.0, base[0] * shade),
                                      std::min(1.0, base[1] * shade),
                                      std::min(1.0, base[2] * shade)};
            canvas.Face(origin, e1, e2, colour, outline);
        }
    }
    if (options.progress != nullptr)
    {
        options.progress->Advance(drawn % kCellsPerStep);
    }
}

} // namespace

// This text is separate from kViews and has to be kept in step when a view is added or renamed.
const char* ViewNames()
{
    return "iso, front, back, left, right, top or bottom";
}

// The match is exact and case-sensitive, as in ViewBasis.
bool IsViewName(const std::string& name)
{
    for (const NamedView& view : kViews)
    {
        if (name == view.name)
        {
            return true;
        }
    }
    return false;
}

// An empty choice means the cells' own colours if there are any, else the normals. Choosing
// normals leaves options untouched, so colourOf must already be null. Otherwise only pointers are
// stored, and attributes must outlive their use.
bool ChoosePictureColours(const CellAttributes& attributes, std::size_t list, const CellSet& cells,
                          const std::string& choice, PictureOptions& options, std::string& error)
{
    if (choice == "normal" || (choice.empty() && !attributes.present))
    {
        return true;
    }
    if (!attributes.present)
    {
        error = "--png-colour file: the cells have no colours of their own (the run was "
                "made without --attributes)";
        return false;
    }
    // BaseColour indexes the list without a check, so it must have exactly one entry per cell.
    if (list >= attributes.colorOf.size() || attributes.colorOf[list].size() != cells.cells.size())
    {
        error = "the cell attributes do not match the cells of level " + std::to_string(list);
        return false;
    }
    options.colourOf = &attributes.colorOf[list];
    options.palette = &attributes.colors;
    return true;
}

bool FormatPng(const CellSet& cells, const PictureOptions& options, std::vector<unsigned char>& png,
               std::string& error)
{
    const int size = options.size;
    // The scale of 1 and zero offsets are placeholders until Frame sets them.
    Canvas canvas{size, 1.0, 0.0, 0.0, ViewBasis(options), {}, {}};
    const std::size_t pixels = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    canvas.rgb.assign(pixels * 3, kBackground);
    canvas.depth.assign(pixels, -std::numeric_limits<double>::infinity());
    const int textScale = TextScale(size);
    const int margin = 4 * textScale;
    const std::string legend = options.legend ? LegendText(cells, size) : std::string();
    // Without a legend the cells get the full height. At size 640 the text scale is 2 and the
    // margin 8, so a legend takes 14 + 16 = 30 pixels.
    const int legendHeight = legend.empty() ? 0 : kGlyphHeight * textScale + 2 * margin;
    if (cells.cells.empty())
    { // a blank picture would look like a failed export
        const std::string notice = "NO CELLS";
        // The notice starts large and shrinks until it fits, but never below scale 1. At size 640
        // it starts at 5 and is (8 * 6 - 1) * 5 = 235 pixels wide, which fits at once.
        int scale = std::max(1, size / 120);
        while (scale > 1 && TextWidth(notice, scale) > size - 2 * margin)
        {
            --scale;
        }
        DrawText(notice, (size - TextWidth(notice, scale)) / 2,
                 (size - legendHeight - kGlyphHeight * scale) / 2, scale, kInk, canvas.rgb, size,
                 size);
    }
    else
    {
        Frame(cells, legendHeight, canvas);
        DrawCells(cells, options, canvas);
    }
    if (!legend.empty())
    {
        DrawText(legend, margin, size - margin - kGlyphHeight * textScale, textScale, kInk,
                 canvas.rgb, size, size);
    }

    // libpng's simplified interface expects the structure zeroed and its version set before use.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t bytes = 0;
    // With a null buffer the call only reports the size needed in bytes; the second call writes.
    // The row stride of 0 means rows packed without padding, as Canvas stores them.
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
    // The second call sets bytes to the length actually written, so the vector ends with the
    // image.
    png.resize(bytes);
    return true;
}
