// Models of the kinds that stress an exact split of the voxel pass: a CAD-like part
// of a few large triangles that cross every partition, a cube tiled into equal
// triangles (area ties at every edge, decided by triangle order), a bumpy scan-like
// sphere, and a fine sphere whose triangles are far smaller than a cell.
#pragma once

#include "ToolTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace scaletest
{

using tooltest::WorldTriangle;

inline std::vector<WorldTriangle> CadPart()
{
    const float a[3] = {0.0f, 0.0f, 0.0f};
    const float b[3] = {10.0f, 5.0f, 20.0f};
    std::vector<WorldTriangle> out = tooltest::CubeTriangles(a, 40.0f);
    const std::vector<WorldTriangle> second = tooltest::CubeTriangles(b, 25.0f);
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

// Each face of [0, 32]^3 in n x n squares of two triangles: all of one area.
inline std::vector<WorldTriangle> TiledCube(int n)
{
    std::vector<WorldTriangle> out;
    const float step = 32.0f / static_cast<float>(n);
    for (int axis = 0; axis < 3; ++axis)
    {
        for (int high = 0; high < 2; ++high)
        {
            const int u = (axis + 1) % 3;
            const int w = (axis + 2) % 3;
            float normal[3] = {0.0f, 0.0f, 0.0f};
            normal[axis] = high != 0 ? 1.0f : -1.0f;
            for (int i = 0; i < n; ++i)
            {
                for (int j = 0; j < n; ++j)
                {
                    float p[4][3];
                    for (int k = 0; k < 4; ++k)
                    {
                        p[k][axis] = high != 0 ? 32.0f : 0.0f;
                        p[k][u] = step * static_cast<float>(i + ((k == 1 || k == 2) ? 1 : 0));
                        p[k][w] = step * static_cast<float>(j + (k >= 2 ? 1 : 0));
                    }
                    out.push_back(tooltest::Tri(p[0], p[1], p[2], normal));
                    out.push_back(tooltest::Tri(p[0], p[2], p[3], normal));
                }
            }
        }
    }
    return out;
}

// A latitude-longitude sphere of radius about 30 around (5, -3, 7); `bumps` > 0
// perturbs the radius as a scan's noise would.
inline std::vector<WorldTriangle> Sphere(int rings, int segments, float bumps)
{
    const auto point = [&](int i, int j, float out[3])
    {
        const double theta = M_PI * i / rings;
        const double phi = 2.0 * M_PI * (j % segments) / segments;
        const double r =
            30.0 * (1.0 + static_cast<double>(bumps) * std::sin(7.0 * theta) * std::cos(5.0 * phi) +
                    static_cast<double>(bumps) * 0.5 * std::sin(23.0 * phi + 3.0 * theta));
        out[0] = static_cast<float>(5.0 + r * std::sin(theta) * std::cos(phi));
        out[1] = static_cast<float>(-3.0 + r * std::sin(theta) * std::sin(phi));
        out[2] = static_cast<float>(7.0 + r * std::cos(theta));
    };
    std::vector<WorldTriangle> out;
    for (int i = 0; i < rings; ++i)
    {
        for (int j = 0; j < segments; ++j)
        {
            float p[4][3];
            point(i, j, p[0]);
            point(i + 1, j, p[1]);
            point(i + 1, j + 1, p[2]);
            point(i, j + 1, p[3]);
            const float n[3] = {p[0][0] - 5.0f, p[0][1] + 3.0f, p[0][2] - 7.0f};
            if (i + 1 < rings)
            {
                out.push_back(tooltest::Tri(p[0], p[1], p[2], n));
            }
            if (i > 0)
            {
                out.push_back(tooltest::Tri(p[0], p[2], p[3], n));
            }
        }
    }
    return out;
}

struct NamedModel
{
    std::string name;
    std::vector<WorldTriangle> triangles;
};

inline std::vector<NamedModel> ScaleModels()
{
    return {{"cad", CadPart()},
            {"ties", TiledCube(6)},
            {"scan", Sphere(40, 80, 0.05f)},
            {"fine", Sphere(120, 240, 0.0f)}};
}

} // namespace scaletest
