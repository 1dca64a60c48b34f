// Flat models for the root-face clamp, shared by the tree, box and tool tests: each is a
// set of axis-aligned rectangles (two triangles each) whose planes lie in the faces of
// their own bounding box, so the root cube built on that box (centre min + half, rounded)
// has them on its faces. FlatExpectedCells gives the finest cells the exact geometry
// covers with positive area, on the ideal grid from the box minimum computed in double;
// FlatMissingCells walks a tree's tables to the cells that are absent.
#pragma once

#include "QELMathPointf.h"
#include "QELVizVoxelTree.h"

#include <cmath>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace flatmodels
{

struct Rectangle
{
    int axis; // the plane is axis = plane; the other two axes, ascending, span lo..hi
    float plane;
    float lo[2];
    float hi[2];
};

struct Model
{
    std::string name;
    float sizeInMM;
    std::vector<Rectangle> rectangles;
    bool planeBelowRootFace; // without the clamp, the plane misses the root cube
};

struct Triangle
{
    float v[9];
    float n[3];
};

struct Cell
{
    std::uint32_t i[3];
    bool operator<(const Cell& o) const
    {
        return std::tie(i[0], i[1], i[2]) < std::tie(o.i[0], o.i[1], o.i[2]);
    }
};

inline std::vector<Triangle> Triangles(const Model& m)
{
    std::vector<Triangle> triangles;
    for (const Rectangle& r : m.rectangles)
    {
        const int b = r.axis == 0 ? 1 : 0;
        const int c = r.axis == 2 ? 1 : 2;
        float corners[4][3];
        const float u[4] = {r.lo[0], r.hi[0], r.hi[0], r.lo[0]};
        const float w[4] = {r.lo[1], r.lo[1], r.hi[1], r.hi[1]};
        for (int k = 0; k < 4; ++k)
        {
            corners[k][r.axis] = r.plane;
            corners[k][b] = u[k];
            corners[k][c] = w[k];
        }
        static const int kHalves[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (const auto& half : kHalves)
        {
            Triangle t{};
            t.n[r.axis] = 1.0f;
            for (int k = 0; k < 3; ++k)
            {
                for (int a = 0; a < 3; ++a)
                {
                    t.v[3 * k + a] = corners[half[k]][a];
                }
            }
            triangles.push_back(t);
        }
    }
    return triangles;
}

inline void Bounds(const Model& m, QELMathPointf& min, QELMathPointf& max)
{
    const std::vector<Triangle> triangles = Triangles(m);
    min = max = QELMathPointf(triangles[0].v[0], triangles[0].v[1], triangles[0].v[2]);
    for (const Triangle& t : triangles)
    {
        for (int i = 0; i < 9; ++i)
        {
            min[i % 3] = std::fmin(min[i % 3], t.v[i]);
            max[i % 3] = std::fmax(max[i % 3], t.v[i]);
        }
    }
}

// Cells of depth nbLevels below a root cube of side 2 * halfSize from `min`, that the
// rectangles cover with positive area. A plane on a grid line between two cells counts
// for the cell below it, or the first cell at the box minimum.
inline std::set<Cell> ExpectedCells(const Model& m, const QELMathPointf& min, float halfSize,
                                    unsigned int nbLevels)
{
    const double side =
        std::ldexp(2.0 * static_cast<double>(halfSize), -static_cast<int>(nbLevels));
    const std::int64_t last = (std::int64_t{1} << nbLevels) - 1;
    std::set<Cell> cells;
    for (const Rectangle& r : m.rectangles)
    {
        const int b = r.axis == 0 ? 1 : 0;
        const int c = r.axis == 2 ? 1 : 2;
        const double at = (static_cast<double>(r.plane) - static_cast<double>(min[r.axis])) / side;
        std::int64_t k = static_cast<std::int64_t>(std::floor(at));
        k = (k == at && k > 0) || k > last ? k - 1 : k;
        std::int64_t from[2];
        std::int64_t to[2];
        for (int s = 0; s < 2; ++s)
        {
            const int axis = s == 0 ? b : c;
            const double lo =
                (static_cast<double>(r.lo[s]) - static_cast<double>(min[axis])) / side;
            const double hi =
                (static_cast<double>(r.hi[s]) - static_cast<double>(min[axis])) / side;
            from[s] = static_cast<std::int64_t>(std::floor(lo));
            to[s] = static_cast<std::int64_t>(std::ceil(hi)) - 1;
        }
        for (std::int64_t p = from[0]; p <= to[0]; ++p)
        {
            for (std::int64_t q = from[1]; q <= to[1]; ++q)
            {
                Cell cell{};
                cell.i[r.axis] = static_cast<std::uint32_t>(k);
                cell.i[b] = static_cast<std::uint32_t>(p);
                cell.i[c] = static_cast<std::uint32_t>(q);
                cells.insert(cell);
            }
        }
    }
    return cells;
}

// The cells of `expected` that the tree has no node for: the octant at depth d holds bit
// nbLevels - 1 - d of each index.
inline std::vector<Cell> MissingCells(const QELVizVoxelTree& tree, unsigned int nbLevels,
                                      const std::set<Cell>& expected)
{
    std::vector<Cell> missing;
    for (const Cell& cell : expected)
    {
        int node = 0;
        for (unsigned int d = 0; d < nbLevels && node >= 0; ++d)
        {
            const unsigned int bit = nbLevels - 1 - d;
            int octant = 0;
            for (int a = 0; a < 3; ++a)
            {
                octant |= static_cast<int>((cell.i[a] >> bit) & 1u) << a;
            }
            node = tree.GetChild(d, static_cast<unsigned int>(node), octant);
        }
        if (node < 0)
        {
            missing.push_back(cell);
        }
    }
    return missing;
}

// Plates of 10.2 x 9.5 mm in each axis plane, at offsets where the root centre rounds so
// that the plane falls below the root cube's computed low face, and at offsets where it
// does not; a 0.45 mm slab whose bottom and top lie in its box's faces; and the two x faces
// of a box whose root centre rounds (x from 147.199997).
inline std::vector<Model> FlatModels()
{
    auto plate = [](const char* name, int axis, float plane, bool below) {
        return Model{name, 0.5f, {{axis, plane, {0.0f, 0.0f}, {10.2f, 9.5f}}}, below};
    };
    return {
        plate("plate_z_rounding_up", 2, -26.009f, true),
        plate("plate_z_not_rounding", 2, 3.3f, false),
        plate("plate_x_rounding_up", 0, 12.34f, true),
        plate("plate_x_not_rounding", 0, 7.7f, false),
        plate("plate_y_rounding_up", 1, 2.2f, true),
        plate("plate_y_not_rounding", 1, 55.5f, false),
        Model{"slab_faces_in_box_planes",
              0.5f,
              {{2, -26.009f, {0.0f, 0.0f}, {10.2f, 9.5f}},
               {2, -25.559f, {0.0f, 0.0f}, {10.2f, 9.5f}}},
              true},
        Model{"root_face_box",
              10.0f,
              {{0, 147.199997f, {2.0f, 270.5f}, {164.380005f, 432.880005f}},
               {0, 309.580017f, {2.0f, 270.5f}, {164.380005f, 432.880005f}}},
              true},
    };
}

// Names the case in test lists and failure messages instead of dumping its bytes.
inline void PrintTo(const Model& m, std::ostream* os)
{
    *os << m.name;
}

} // namespace flatmodels
