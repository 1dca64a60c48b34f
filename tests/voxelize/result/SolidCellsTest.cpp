// The solid's cells as the exports take them, on the fill of a hollow box at 6 levels whose
// walls sit off every node boundary: the listed interior cells are the interior's, each
// once, centred exactly where a surface cell of the same place would be; the lookup
// answers for every cell of the grid as the list does.
#include "../fill/SurfaceFromCells.h"

#include "fill/InteriorFill.h"
#include "result/SolidCells.h"
#include "result/VoxelCells.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
constexpr int kLevels = 6;
constexpr std::uint32_t kSide = 1u << kLevels;

// The walls of the box [lo, hi] (cells, inclusive).
std::set<filltest::Cell> HollowBox(const filltest::Cell& lo, const filltest::Cell& hi)
{
    std::set<filltest::Cell> cells;
    for (std::uint32_t x = lo[0]; x <= hi[0]; ++x)
    {
        for (std::uint32_t y = lo[1]; y <= hi[1]; ++y)
        {
            for (std::uint32_t z = lo[2]; z <= hi[2]; ++z)
            {
                if (x == lo[0] || x == hi[0] || y == lo[1] || y == hi[1] || z == lo[2] ||
                    z == hi[2])
                {
                    cells.insert({x, y, z});
                }
            }
        }
    }
    return cells;
}

// The centre the surface's own reading gives a finest cell at `cell`.
QELMathPointf SurfaceCentre(const TreeSection& like, const filltest::Cell& cell)
{
    TreeSection one = filltest::SurfaceFromCells({cell}, kLevels);
    one.center = like.center;
    one.halfSize = like.halfSize;
    CellSet cells;
    std::string error;
    EXPECT_TRUE(ExtractFinestCells(one, cells, error)) << error;
    return cells.cells.empty() ? QELMathPointf() : cells.cells[0].center;
}
} // namespace

TEST(SolidCells, InteriorCellsAreListedOnceAtTheSurfacesCentresAndLookedUpAlike)
{
    TreeSection tree = filltest::SurfaceFromCells(HollowBox({3, 5, 7}, {50, 45, 60}), kLevels);
    tree.center = QELMathPointf(10.3f, -2.7f, 5.1f); // centres that round
    tree.halfSize = 17.3f;
    const InteriorSection interior = FillInterior(tree);
    const std::vector<InteriorCube> cubes = InteriorCubes(tree, interior);
    const std::set<filltest::Cell> expected = filltest::InteriorCells(tree, interior);
    ASSERT_EQ(expected.size(), 46u * 39u * 52u);

    std::set<filltest::Cell> listed;
    std::size_t visits = 0;
    std::size_t checked = 0;
    ForEachInteriorCell(
        tree, cubes,
        [&](const VoxelCell& cell)
        {
            const filltest::Cell at = {static_cast<std::uint32_t>(cell.ix),
                                       static_cast<std::uint32_t>(cell.iy),
                                       static_cast<std::uint32_t>(cell.iz)};
            listed.insert(at);
            // Every 97th cell against the surface's own placing.
            if (visits++ % 97 == 0)
            {
                const QELMathPointf c = SurfaceCentre(tree, at);
                EXPECT_TRUE(c.x == cell.center.x && c.y == cell.center.y && c.z == cell.center.z)
                    << at[0] << ", " << at[1] << ", " << at[2];
                ++checked;
            }
        });
    EXPECT_EQ(visits, expected.size());
    EXPECT_EQ(listed, expected);
    EXPECT_GT(checked, 900u);

    const InteriorLookup lookup(cubes);
    for (std::uint32_t x = 0; x < kSide; ++x)
    {
        for (std::uint32_t y = 0; y < kSide; ++y)
        {
            for (std::uint32_t z = 0; z < kSide; ++z)
            {
                ASSERT_EQ(lookup.Contains(x, y, z), expected.count({x, y, z}) == 1)
                    << x << ", " << y << ", " << z;
            }
        }
    }
}
