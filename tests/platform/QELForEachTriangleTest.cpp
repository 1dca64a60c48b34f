// The platform's triangle walk over one tessellation: separate triangles, then
// strips without vertex swaps, then fans around their first index; runs shorter
// than three give nothing but still move the cursor.
#include "PlatformRenderTestSupport.h"

#include "QEL3DBoundingGP.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace RenderTest;

namespace
{

using Triple = std::array<int, 3>;

struct WalkCase
{
    const char* name;
    QELTessellation tessellation;
    std::vector<Triple> expected; // vertex numbers
};

// The walk reports each corner as an offset that advances by three per vertex, so dividing by 3
// recovers the vertex number: offset 12 is vertex 4.
std::vector<Triple> Walk(QELTessellation tessellation)
{
    QEL3DFaceGP face(std::move(tessellation));
    QELTessellationArrays a;
    // The arrays are tied to the face from Request to Return, so the walk has to run between the
    // two calls.
    a.Request(face);
    std::vector<Triple> walked;
    QELForEachTriangle(a,
                       [&](int first, int second, int third) {
                           walked.push_back({first / 3, second / 3, third / 3});
                       });
    a.Return(face);
    return walked;
}

TEST(ForEachTriangle, WalksTrianglesThenStripsThenFans)
{
    // In ShortStripMovesTheCursor the runs {2, 3} share five indices: the first uses up 0 and 1
    // without a triangle, so the second starts at 2 and gives {2, 3, 4}. A cursor left in place
    // would give {0, 1, 2}.
    const WalkCase cases[] = {
        {"Nothing", Numbered(3, {}), {}},
        {"SeparateTriangles", Numbered(6, {0, 1, 2, 5, 4, 3}), {{0, 1, 2}, {5, 4, 3}}},
        {"StripKeepsOrderWithoutSwaps",
         Numbered(5, {}, {0, 1, 2, 3, 4}, {5}),
         {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}}},
        {"ShortStripMovesTheCursor", Numbered(5, {}, {0, 1, 2, 3, 4}, {2, 3}), {{2, 3, 4}}},
        {"FanTurnsAboutItsFirstIndex",
         Numbered(5, {}, {}, {}, {4, 0, 1, 2}, {4}),
         {{4, 0, 1}, {4, 1, 2}}},
        {"ShortFanMovesTheCursor", Numbered(6, {}, {}, {}, {0, 1, 2, 3, 4}, {2, 3}), {{2, 3, 4}}},
        {"AllThreeInOrder",
         Numbered(7, {6, 5, 4}, {0, 1, 2}, {3}, {3, 4, 5}, {3}),
         {{6, 5, 4}, {0, 1, 2}, {3, 4, 5}}},
    };
    for (const WalkCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Walk(c.tessellation), c.expected);
    }
}

} // namespace
