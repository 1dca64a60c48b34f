// Deterministic triangle meshes for the benchmarks: a latitude/longitude sphere and a (p, q)
// torus knot tube, both fitted into a caller's box and sized near a requested triangle count.
// Layout: `vertices` holds 9 floats per triangle (x0 y0 z0 x1 y1 z1 x2 y2 z2), `normals` one unit
// face normal (3 floats) per triangle, outward for the sphere. Coordinates are model millimetres
// in single precision; the generators use double internally and round once, so a given request
// gives the same mesh on every run. Header only: benchmarks include it without linking.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

struct QELVizBenchMesh
{
    std::vector<float> vertices;
    std::vector<float> normals;
    float boxMin[3] = {0.0f, 0.0f, 0.0f};
    float boxMax[3] = {0.0f, 0.0f, 0.0f};

    std::size_t TriangleCount() const { return vertices.size() / 9; }

    // The largest side of the box, as the tree takes its root extent.
    float Extent() const
    {
        float extent = 0.0f;
        for (int a = 0; a < 3; ++a)
        {
            extent = std::max(extent, boxMax[a] - boxMin[a]);
        }
        return extent;
    }
};

namespace QELVizBenchMeshDetail
{
struct Vec3
{
    double x, y, z;
};

inline Vec3 Sub(const Vec3& a, const Vec3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec3 Normalised(const Vec3& v)
{
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(length > 0.0))
    {
        return {0.0, 0.0, 0.0};
    }
    return {v.x / length, v.y / length, v.z / length};
}

// A grid of rows x columns points, wrapped in columns always and in rows when asked; each quad
// gives two triangles, skipping the ones a pole collapses to a segment.
inline void AppendGridTriangles(const std::vector<Vec3>& points, std::size_t rows,
                                std::size_t columns, bool wrapRows, std::vector<double>& out)
{
    const std::size_t rowQuads = wrapRows ? rows : rows - 1;
    for (std::size_t r = 0; r < rowQuads; ++r)
    {
        const std::size_t r1 = (r + 1) % rows;
        for (std::size_t c = 0; c < columns; ++c)
        {
            const std::size_t c1 = (c + 1) % columns;
            const Vec3 quad[4] = {points[r * columns + c], points[r * columns + c1],
                                  points[r1 * columns + c1], points[r1 * columns + c]};
            const int triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (const auto& t : triangles)
            {
                const Vec3 n = Cross(Sub(quad[t[1]], quad[t[0]]), Sub(quad[t[2]], quad[t[0]]));
                if (n.x == 0.0 && n.y == 0.0 && n.z == 0.0)
                {
                    continue;
                }
                for (int k = 0; k < 3; ++k)
                {
                    out.push_back(quad[t[k]].x);
                    out.push_back(quad[t[k]].y);
                    out.push_back(quad[t[k]].z);
                }
            }
        }
    }
}

// Maps the raw coordinates uniformly (one scale for all axes, centred) into the box and fills
// the float arrays and normals.
inline QELVizBenchMesh FitIntoBox(const std::vector<double>& raw, const float boxMin[3],
                                  const float boxMax[3])
{
    QELVizBenchMesh mesh;
    double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    double high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (std::size_t i = 0; i < raw.size(); ++i)
    {
        low[i % 3] = std::min(low[i % 3], raw[i]);
        high[i % 3] = std::max(high[i % 3], raw[i]);
    }
    double scale = HUGE_VAL;
    for (int a = 0; a < 3; ++a)
    {
        const double extent = high[a] - low[a];
        if (extent > 0.0)
        {
            scale = std::min(scale, (double(boxMax[a]) - double(boxMin[a])) / extent);
        }
    }
    if (!(scale < HUGE_VAL))
    {
        scale = 1.0;
    }
    double offset[3];
    for (int a = 0; a < 3; ++a)
    {
        const double boxCentre = 0.5 * (double(boxMin[a]) + double(boxMax[a]));
        offset[a] = boxCentre - 0.5 * (low[a] + high[a]) * scale;
    }
    mesh.vertices.resize(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i)
    {
        const int a = int(i % 3);
        const double value = raw[i] * scale + offset[a];
        mesh.vertices[i] = std::min(std::max(float(value), boxMin[a]), boxMax[a]);
    }
    mesh.normals.resize(raw.size() / 3);
    for (std::size_t t = 0; t < raw.size() / 9; ++t)
    {
        const float* v = &mesh.vertices[t * 9];
        const Vec3 p0 = {v[0], v[1], v[2]};
        const Vec3 p1 = {v[3], v[4], v[5]};
        const Vec3 p2 = {v[6], v[7], v[8]};
        const Vec3 n = Normalised(Cross(Sub(p1, p0), Sub(p2, p0)));
        mesh.normals[t * 3 + 0] = float(n.x);
        mesh.normals[t * 3 + 1] = float(n.y);
        mesh.normals[t * 3 + 2] = float(n.z);
    }
    for (int a = 0; a < 3; ++a)
    {
        mesh.boxMin[a] = boxMin[a];
        mesh.boxMax[a] = boxMax[a];
    }
    return mesh;
}
} // namespace QELVizBenchMeshDetail

// Unit sphere with `stacks` latitude bands and 2 * stacks longitudes: about 4 * stacks^2
// triangles, so stacks = sqrt(target / 4).
inline QELVizBenchMesh MakeSphere(std::size_t targetTriangles, const float boxMin[3],
                                  const float boxMax[3])
{
    using namespace QELVizBenchMeshDetail;
    const double kPi = 3.14159265358979323846;
    const std::size_t stacks = std::max<std::size_t>(
        2, std::size_t(std::lround(std::sqrt(double(targetTriangles) / 4.0))));
    const std::size_t slices = 2 * stacks;
    std::vector<Vec3> points;
    points.reserve((stacks + 1) * slices);
    for (std::size_t r = 0; r <= stacks; ++r)
    {
        const double theta = kPi * double(r) / double(stacks);
        for (std::size_t c = 0; c < slices; ++c)
        {
            const double phi = 2.0 * kPi * double(c) / double(slices);
            points.push_back({std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                              std::cos(theta)});
        }
    }
    std::vector<double> raw;
    AppendGridTriangles(points, stacks + 1, slices, false, raw);
    return FitIntoBox(raw, boxMin, boxMax);
}

// Tube of radius 0.4 around the (p, q) torus knot on a torus of radii 2 and 1: `segments`
// along the knot and `sides` around the tube, 2 * segments * sides triangles in all. The
// tube's frame comes from the curve's derivative and a fixed axis.
inline QELVizBenchMesh MakeTorusKnotTube(double p, double q, std::size_t segments,
                                         std::size_t sides, const float boxMin[3],
                                         const float boxMax[3])
{
    using namespace QELVizBenchMeshDetail;
    const double kPi = 3.14159265358979323846;
    const double tubeRadius = 0.4;
    auto curve = [&](double t)
    {
        const double r = 2.0 + std::cos(q * t);
        return Vec3{r * std::cos(p * t), r * std::sin(p * t), std::sin(q * t)};
    };
    std::vector<Vec3> points;
    points.reserve(segments * sides);
    for (std::size_t s = 0; s < segments; ++s)
    {
        const double t = 2.0 * kPi * double(s) / double(segments);
        const double dt = 1e-4;
        const Vec3 centre = curve(t);
        const Vec3 tangent = Normalised(Sub(curve(t + dt), curve(t - dt)));
        Vec3 side = Normalised(Cross(tangent, Vec3{0.0, 0.0, 1.0}));
        if (side.x == 0.0 && side.y == 0.0 && side.z == 0.0)
        {
            side = Normalised(Cross(tangent, Vec3{1.0, 0.0, 0.0}));
        }
        const Vec3 up = Cross(side, tangent);
        for (std::size_t k = 0; k < sides; ++k)
        {
            const double angle = 2.0 * kPi * double(k) / double(sides);
            const double cs = std::cos(angle) * tubeRadius;
            const double sn = std::sin(angle) * tubeRadius;
            points.push_back({centre.x + side.x * cs + up.x * sn,
                              centre.y + side.y * cs + up.y * sn,
                              centre.z + side.z * cs + up.z * sn});
        }
    }
    std::vector<double> raw;
    AppendGridTriangles(points, segments, sides, true, raw);
    return FitIntoBox(raw, boxMin, boxMax);
}

// The (2, 3) knot with segments = 8 * sides, sized near `targetTriangles`.
inline QELVizBenchMesh MakeTorusKnot(std::size_t targetTriangles, const float boxMin[3],
                                     const float boxMax[3])
{
    const std::size_t sides = std::max<std::size_t>(
        3, std::size_t(std::lround(std::sqrt(double(targetTriangles) / 16.0))));
    return MakeTorusKnotTube(2.0, 3.0, 8 * sides, sides, boxMin, boxMax);
}
