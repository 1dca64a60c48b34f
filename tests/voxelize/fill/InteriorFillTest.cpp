// The fill on surfaces of known interior, built cell by cell: a table of shells against the
// cells they enclose, a sphere's band against an analytic inside test at several levels,
// the coarse nodes that stand for whole interior cubes, and seeded random surfaces against
// a flood of the whole grid from outside.
#include "fill/InteriorFill.h"

#include "SurfaceFromCells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{
using filltest::Cell;

// Every cell of the 2^levels grid for which `pick` holds.
std::set<Cell> CellsWhere(int levels, const std::function<bool(int, int, int)>& pick)
{
    std::set<Cell> cells;
    const int side = 1 << levels;
    for (int x = 0; x < side; ++x)
    {
        for (int y = 0; y < side; ++y)
        {
            for (int z = 0; z < side; ++z)
            {
                if (pick(x, y, z))
                {
                    cells.insert({static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                  static_cast<std::uint32_t>(z)});
                }
            }
        }
    }
    return cells;
}

bool InBox(int x, int y, int z, int lo, int hi)
{
    return x >= lo && x <= hi && y >= lo && y <= hi && z >= lo && z <= hi;
}

// The faces of the cube [lo, hi]^3 of cells.
bool OnBoxShell(int x, int y, int z, int lo, int hi)
{
    return InBox(x, y, z, lo, hi) && !InBox(x, y, z, lo + 1, hi - 1);
}

// Cells the sphere (centre c, radius r, in cells) may pass through: centre within half a
// cell diagonal of it. A closed band, as the surface pass makes.
bool OnSphere(int x, int y, int z, double c, double r)
{
    const double d = std::sqrt((x + 0.5 - c) * (x + 0.5 - c) + (y + 0.5 - c) * (y + 0.5 - c) +
                               (z + 0.5 - c) * (z + 0.5 - c));
    return std::fabs(d - r) <= std::sqrt(3.0) / 2.0;
}

bool InSphere(int x, int y, int z, double cx, double c, double r)
{
    return (x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - c) * (y + 0.5 - c) +
               (z + 0.5 - c) * (z + 0.5 - c) <
           r * r;
}

struct Case
{
    const char* name;
    int levels;
    std::function<bool(int, int, int)> surface;
    std::function<bool(int, int, int)> interior; // of the cells not on the surface
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class FillCases : public testing::TestWithParam<Case>
{
};

TEST_P(FillCases, InteriorIsTheEnclosedEmptyCells)
{
    const Case& c = GetParam();
    const std::set<Cell> surface = CellsWhere(c.levels, c.surface);
    const TreeSection tree = filltest::SurfaceFromCells(surface, c.levels);
    const InteriorSection interior = FillInterior(tree);
    ASSERT_TRUE(interior.present);
    const std::set<Cell> expected = CellsWhere(
        c.levels, [&](int x, int y, int z) { return !c.surface(x, y, z) && c.interior(x, y, z); });
    const std::set<Cell> got = filltest::InteriorCells(tree, interior);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the interior differs from the enclosed cells";
    EXPECT_EQ(InteriorCellCount(interior), static_cast<double>(expected.size()));
    // Coarse nodes: no more interior nodes than the surface has (depths 1 ... n).
    std::uint64_t surfaceNodes = 0;
    for (const VoxelLevelData& level : tree.levels)
    {
        for (const unsigned char byte : level.bytes)
        {
            surfaceNodes += static_cast<std::uint64_t>(__builtin_popcount(byte));
        }
    }
    EXPECT_LE(InteriorNodeCount(interior), surfaceNodes);
}

INSTANTIATE_TEST_SUITE_P(
    Shells, FillCases,
    testing::Values(Case{"closed_cube_aligned_to_cells", 4,
                         [](int x, int y, int z) { return OnBoxShell(x, y, z, 2, 13); },
                         [](int x, int y, int z) { return InBox(x, y, z, 3, 12); }},
                    Case{"closed_cube_on_the_root_faces", 4,
                         [](int x, int y, int z) { return OnBoxShell(x, y, z, 0, 15); },
                         [](int x, int y, int z) { return InBox(x, y, z, 1, 14); }},
                    Case{"nested_shells_fill_between_and_inside", 5,
                         [](int x, int y, int z)
                         { return OnBoxShell(x, y, z, 1, 30) || OnBoxShell(x, y, z, 9, 20); },
                         [](int x, int y, int z) { return InBox(x, y, z, 2, 29); }},
                    Case{"a_hole_one_cell_wide_lets_the_outside_in", 4,
                         [](int x, int y, int z)
                         { return OnBoxShell(x, y, z, 2, 13) && !(x == 2 && y == 7 && z == 8); },
                         [](int, int, int) { return false; }},
                    Case{"a_shell_touching_along_edges_only_still_encloses", 4,
                         [](int x, int y, int z)
                         { return std::abs(x - 7) + std::abs(y - 7) + std::abs(z - 7) == 6; },
                         [](int x, int y, int z)
                         { return std::abs(x - 7) + std::abs(y - 7) + std::abs(z - 7) < 6; }},
                    Case{"sphere_at_4_levels", 4,
                         [](int x, int y, int z) { return OnSphere(x, y, z, 8.0, 6.0); },
                         [](int x, int y, int z) { return InSphere(x, y, z, 8.0, 8.0, 6.0); }},
                    Case{"sphere_at_5_levels", 5,
                         [](int x, int y, int z) { return OnSphere(x, y, z, 16.0, 12.5); },
                         [](int x, int y, int z) { return InSphere(x, y, z, 16.0, 16.0, 12.5); }},
                    Case{"sphere_at_6_levels", 6,
                         [](int x, int y, int z) { return OnSphere(x, y, z, 32.0, 27.3); },
                         [](int x, int y, int z) { return InSphere(x, y, z, 32.0, 32.0, 27.3); }},
                    Case{"two_touching_spheres", 5,
                         [](int x, int y, int z)
                         {
                             const auto band = [&](double cx)
                             {
                                 const double d = std::sqrt((x + 0.5 - cx) * (x + 0.5 - cx) +
                                                            (y + 0.5 - 16) * (y + 0.5 - 16) +
                                                            (z + 0.5 - 16) * (z + 0.5 - 16));
                                 return std::fabs(d - 7.0) <= std::sqrt(3.0) / 2.0;
                             };
                             return band(9.0) || band(23.0);
                         },
                         [](int x, int y, int z) {
                             return InSphere(x, y, z, 9.0, 16.0, 7.0) ||
                                    InSphere(x, y, z, 23.0, 16.0, 7.0);
                         }},
                    Case{"no_surface", 3, [](int, int, int) { return false; },
                         [](int, int, int) { return false; }}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// A wholly interior cube is one node: the shell on the root's faces at 5 levels leaves
// the 8 cubes of 8^3 cells around the centre whole, at depth 2.
TEST(InteriorFill, AWhollyInteriorCubeIsOneNode)
{
    const std::set<Cell> surface =
        CellsWhere(5, [](int x, int y, int z) { return OnBoxShell(x, y, z, 0, 31); });
    const TreeSection tree = filltest::SurfaceFromCells(surface, 5);
    const InteriorSection interior = FillInterior(tree);
    std::uint64_t depthTwo = 0;
    for (const unsigned char byte : interior.levels[1])
    {
        depthTwo += static_cast<std::uint64_t>(__builtin_popcount(byte));
    }
    EXPECT_EQ(depthTwo, 8u);
    EXPECT_EQ(InteriorCellCount(interior), 30.0 * 30.0 * 30.0);
}

// The obvious answer: a breadth-first flood of the dense grid from every empty cell on the
// root cube's faces; the empty cells it misses are the interior.
std::set<Cell> FloodInterior(const std::set<Cell>& surface, int levels)
{
    const int side = 1 << levels;
    const auto at = [side](int x, int y, int z)
    { return (static_cast<std::size_t>(z) * side + y) * side + x; };
    std::vector<unsigned char> state(at(0, 0, side), 0u); // 1 surface, 2 outside
    for (const Cell& c : surface)
    {
        state[at(static_cast<int>(c[0]), static_cast<int>(c[1]), static_cast<int>(c[2]))] = 1u;
    }
    std::deque<std::array<int, 3>> queue;
    const auto reach = [&](int x, int y, int z)
    {
        if (x >= 0 && y >= 0 && z >= 0 && x < side && y < side && z < side &&
            state[at(x, y, z)] == 0u)
        {
            state[at(x, y, z)] = 2u;
            queue.push_back({x, y, z});
        }
    };
    const std::set<Cell> all = CellsWhere(levels, [](int, int, int) { return true; });
    for (const Cell& c : all)
    {
        const int x = static_cast<int>(c[0]), y = static_cast<int>(c[1]),
                  z = static_cast<int>(c[2]);
        if (std::min({x, y, z}) == 0 || std::max({x, y, z}) == side - 1)
        {
            reach(x, y, z);
        }
    }
    for (; !queue.empty(); queue.pop_front())
    {
        const auto [x, y, z] = queue.front();
        reach(x - 1, y, z);
        reach(x + 1, y, z);
        reach(x, y - 1, z);
        reach(x, y + 1, z);
        reach(x, y, z - 1);
        reach(x, y, z + 1);
    }
    std::set<Cell> interior;
    for (const Cell& c : all)
    {
        if (state[at(static_cast<int>(c[0]), static_cast<int>(c[1]), static_cast<int>(c[2]))] == 0u)
        {
            interior.insert(c);
        }
    }
    return interior;
}

// Random cells at every level count from 1, inside a box shell or not, with a hole in the
// shell or not: enclosed pockets of every size and shape, coarse empty cubes beside dense
// bricks, parts touching across brick faces and the root's.
TEST(InteriorFill, MatchesAFloodFromOutsideOnRandomSurfaces)
{
    struct Random
    {
        double density; // of the random cells
        int levels;
        bool shell; // a box shell one cell in from the root's faces
        bool hole;  // one cell missing from the shell
    };
    const Random cases[] = {
        {0.3, 1, false, false},  {0.5, 2, false, false}, {0.0, 2, true, false},
        {0.45, 3, false, false}, {0.2, 3, true, false},  {0.55, 4, false, false},
        {0.1, 4, true, true},    {0.5, 5, false, false}, {0.05, 5, true, false},
        {0.3, 5, true, true},    {0.6, 6, false, false}, {0.02, 6, true, false}};
    std::mt19937 random(20270103u);
    for (const Random& c : cases)
    {
        for (int round = 0; round < 4; ++round)
        {
            SCOPED_TRACE("levels " + std::to_string(c.levels) + ", density " +
                         std::to_string(c.density) + ", round " + std::to_string(round));
            const int last = (1 << c.levels) - 1;
            std::bernoulli_distribution pick(c.density);
            std::set<Cell> surface = CellsWhere(
                c.levels, [&](int x, int y, int z)
                { return pick(random) || (c.shell && OnBoxShell(x, y, z, 1, last - 1)); });
            if (c.hole)
            {
                surface.erase({1u, static_cast<std::uint32_t>(last / 2),
                               static_cast<std::uint32_t>(last / 2)});
            }
            const TreeSection tree = filltest::SurfaceFromCells(surface, c.levels);
            const InteriorSection interior = FillInterior(tree);
            EXPECT_TRUE(filltest::InteriorCells(tree, interior) == FloodInterior(surface, c.levels))
                << "the interior differs from the empty cells a flood from outside misses";
        }
    }
}
} // namespace
