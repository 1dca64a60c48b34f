// The count of triangles that reached no cell against the tree itself: one tree per
// triangle, and the tool's answer (the proof along the first vertex, else the walk) must
// be whether that tree stored the triangle in a finest cell. The triangles are the ones a
// rounding argument can get wrong: an ulp or two from the splitting planes, lying in
// them, needles, far from the origin, and cubes too small for the proof to apply.
#include "pass/CellReach.h"

#include "QELGraphicAttributeSet.h"
#include "QELMathPointf.h"
#include "QELVizVoxelTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace
{

struct Box
{
    const char* name;
    float min[3];
    float max[3];
    int levels;
};

// The tool's sizing of the root cube: the largest extent on every axis from the minimum.
struct Root
{
    QELMathPointf center;
    float half;
};

Root RootOf(const Box& box)
{
    float extent = 0.0f;
    for (int a = 0; a < 3; ++a)
    {
        extent = std::max(extent, box.max[a] - box.min[a]);
    }
    const float half = extent * 0.5f;
    return {QELMathPointf(box.min[0] + half, box.min[1] + half, box.min[2] + half), half};
}

// A coordinate on axis a near a splitting plane of a random depth, the plane placed as
// the descent places the centres, then moved by up to three ulps either way.
float NearPlane(std::mt19937& random, const Root& root, int levels, int a)
{
    float c = root.center[a];
    float h = root.half;
    const int depth = std::uniform_int_distribution<int>(0, levels - 1)(random);
    for (int d = 0; d < depth; ++d)
    {
        h = h * 0.5f;
        c = c + ((random() & 1u) != 0 ? h : -h);
    }
    const int ulps = std::uniform_int_distribution<int>(-3, 3)(random);
    for (int i = 0; i < std::abs(ulps); ++i)
    {
        c = std::nextafter(c, ulps > 0 ? INFINITY : -INFINITY);
    }
    return c;
}

enum class Kind
{
    Small,      // well inside the box, up to a third of a finest cell
    NearPlanes, // each coordinate of P0 an ulp or so from a plane, the others close by
    InAPlane,   // all three vertices share a coordinate on a plane
    Needle,     // two vertices an ulp apart
    Wide,       // across several finest cells
    AtACorner,  // P0 an ulp or so from a corner of a cube, the triangle a few ulps wide
};

void MakeTriangle(std::mt19937& random, const Box& box, const Root& root, Kind kind, float v[12])
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float cell = std::ldexp(2.0f * root.half, -box.levels);
    const float reach = kind == Kind::Wide ? 3.0f * cell : cell / 3.0f;
    for (int a = 0; a < 3; ++a)
    {
        const float base =
            kind == Kind::NearPlanes || kind == Kind::InAPlane || kind == Kind::AtACorner
                ? NearPlane(random, root, box.levels, a)
                : box.min[a] + unit(random) * (box.max[a] - box.min[a]);
        v[a] = base;
        v[3 + a] = base + (unit(random) - 0.5f) * reach;
        v[6 + a] = base + (unit(random) - 0.5f) * reach;
    }
    if (kind == Kind::AtACorner)
    {
        for (int a = 0; a < 3; ++a)
        {
            const float ulp = std::nextafter(std::fabs(v[a]), INFINITY) - std::fabs(v[a]);
            const float step = ulp * static_cast<float>(1 + random() % 8u);
            v[3 + a] = v[a] + ((random() & 1u) != 0 ? step : -step);
            v[6 + a] = v[a] + ((random() & 1u) != 0 ? step : -step) * 0.5f;
        }
    }
    if (kind == Kind::InAPlane)
    {
        const int a = static_cast<int>(random() % 3u);
        v[3 + a] = v[a];
        v[6 + a] = v[a];
    }
    if (kind == Kind::Needle)
    {
        for (int a = 0; a < 3; ++a)
        {
            v[6 + a] = std::nextafter(v[3 + a], INFINITY);
        }
    }
    v[9] = v[10] = v[11] = 0.0f;
}

// Whether the tree, fed this one triangle, holds a finest cell.
bool TreeStoresIt(const Box& box, const float v[12])
{
    QELMathPointf min(box.min[0], box.min[1], box.min[2]);
    QELMathPointf max(box.max[0], box.max[1], box.max[2]);
    QELVizVoxelTree tree(min, max, 1);
    tree.AddTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], 0.0f, 0.0f, 1.0f,
                     QELGraphicAttributeSet());
    return tree.GetNbBoxes(tree.GetNbLevels() - 1) > 0;
}

TEST(CellReach, AgreesWithTheTreeOnTrianglesNearItsPlanes)
{
    const float previous = QELVizVoxelTree::GetSizeInMM();
    const Box boxes[] = {
        {"unit cube", {-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}, 6},
        {"a part in millimetres", {6.9678f, 0.0f, 291.143f}, {993.032f, 1000.0f, 708.857f}, 8},
        {"far from the origin",
         {1.0e6f, -3.0e5f, 2.0e4f},
         {1.0e6f + 96.0f, -3.0e5f + 60.0f, 2.0e4f + 80.0f},
         6},
        // The root centre rounds so that the plane x = centre lies in neither half's cube.
        {"a centre plane between the halves",
         {52.7549248f, 52.7549248f, 52.7549248f},
         {66.2533035f, 66.2533035f, 66.2533035f},
         3},
        {"cells below the proof's grid",
         {1.0e-9f, 2.0e-9f, 0.0f},
         {1.0e-9f + 3.0e-10f, 2.0e-9f + 1.0e-10f, 2.0e-10f},
         5},
    };
    const Kind kinds[] = {Kind::Small,  Kind::NearPlanes, Kind::InAPlane,
                          Kind::Needle, Kind::Wide,       Kind::AtACorner};
    std::mt19937 random(20261225u);
    for (const Box& box : boxes)
    {
        SCOPED_TRACE(box.name);
        const Root root = RootOf(box);
        QELVizVoxelTree::SetSizeInMM(std::ldexp(2.0f * root.half, -box.levels));
        QELMathPointf min(box.min[0], box.min[1], box.min[2]);
        QELMathPointf max(box.max[0], box.max[1], box.max[2]);
        const QELVizVoxelTree::FaceClamp clamp(min, max, root.center, root.half, box.levels);
        ASSERT_EQ(QELVizVoxelTree(min, max, 1).GetNbLevels(),
                  static_cast<unsigned int>(box.levels));
        int proven = 0;
        int small = 0;
        for (const Kind kind : kinds)
        {
            for (int i = 0; i < 1000; ++i)
            {
                float v[12];
                MakeTriangle(random, box, root, kind, v);
                const bool stored = TreeStoresIt(box, v);
                clamp.Apply(v);
                const float area = QELVizVoxelTree::FaceClamp::Area(v);
                if (!(area > 0.0f && std::isfinite(area)))
                {
                    continue;
                }
                const std::string where = "kind " + std::to_string(static_cast<int>(kind)) +
                                          ", triangle " + std::to_string(i);
                const bool provenHere =
                    ReachProvenAlongFirstVertex(v, root.center, root.half, box.levels);
                EXPECT_FALSE(provenHere && !stored) << where;
                EXPECT_EQ(ReachesFinestCellByWalk(v, root.center, root.half, box.levels), stored)
                    << where;
                EXPECT_EQ(ReachesFinestCell(v, root.center, root.half, box.levels), stored)
                    << where;
                if (kind == Kind::Small)
                {
                    ++small;
                    proven += provenHere ? 1 : 0;
                }
            }
        }
        // The proof is what makes the count cheap: it must settle ordinary small triangles
        // wherever its grid holds, and it must refuse where it does not.
        if (box.min[0] < 1.0e-6f && box.min[0] > 0.0f)
        {
            EXPECT_EQ(proven, 0);
        }
        else
        {
            EXPECT_GT(proven, small * 9 / 10);
        }
    }
    QELVizVoxelTree::SetSizeInMM(previous);
}

} // namespace
