// The survey's box against the platform's bounding-box render, which the component
// measures with: on random scenes under random nested transforms (signed zeros, runs too
// short to draw and non-finite vertices among them) the two must agree bit for bit, since
// the tool sizes the tree from the survey's box and the component from its own.
#include "pass/ModelSurvey.h"

#include "PlatformRenderTestSupport.h"

#include "QELGroupRep.h"
#include "QELPrimitiveRep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace RenderTest;

namespace
{

// Compares the bytes, not the values: == would take -0.0f for 0.0f and would call a NaN different
// from itself.
bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(ModelSurvey, BoxEqualsTheBoundingBoxRendersBitForBit)
{
    // The fixed seed lets a failing trial, named by the trace, be drawn again by running the same
    // build.
    std::mt19937 random(20261224u);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    std::uniform_real_distribution<float> coefficient(-2.0f, 2.0f);
    // Gives 0 to n - 1; n must be positive, since the remainder by zero is undefined.
    const auto below = [&random](int n)
    { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto value = [&]
    {
        // Four picks in twelve are special values, so about a third of the coordinates are a
        // signed zero, a NaN or an infinity.
        switch (below(12))
        {
        case 0:
            return -0.0f;
        case 1:
            return 0.0f;
        case 2:
            return std::numeric_limits<float>::quiet_NaN();
        case 3:
            return std::numeric_limits<float>::infinity();
        default:
            return coordinate(random);
        }
    };
    const auto randomMatrix = [&]
    {
        QEL4x4Matrix m;
        // The list skips 3, 7, 11 and 15, the bottom row of a column-major matrix, so these keep
        // what the constructor set. From 12 on the entries are the translation and take the wider
        // coordinate range.
        for (const int i : {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14})
        {
            const int pick = below(6);
            m[i] = pick == 0 ? -0.0f : (i >= 12 ? coordinate(random) : coefficient(random));
        }
        return m;
    };
    int boxes = 0;
    for (int trial = 0; trial < 300; ++trial)
    {
        SCOPED_TRACE(trial);
        const int nbVertices = 1 + below(12);
        QELTessellation t;
        for (int i = 0; i < 3 * nbVertices; ++i)
        {
            t.vertices.push_back(value());
        }
        t.normals = {0, 0, 1};
        // Draws zero to three triangles. An index is the offset of a vertex's x among the floats,
        // hence the factor 3: vertex 2 is written as 6.
        for (int i = 3 * below(4); i > 0; --i)
        {
            t.triangles.push_back(3 * below(nbVertices));
        }
        for (int run = below(3); run > 0; --run)
        {
            const int length = below(6);
            t.stripLengths.push_back(length);
            for (int i = 0; i < length; ++i)
            {
                t.strips.push_back(3 * below(nbVertices));
            }
        }
        QELRep* scene = Leaf(new QEL3DFaceGP(t));
        // Each turn wraps what is there so far, so the last matrix drawn is the outermost.
        for (int depth = below(4); depth > 0; --depth)
        {
            scene = Group(randomMatrix(), scene);
        }
        const MeasuredBox box = Measure(*scene);
        const ModelSurvey survey = SurveyModel(*scene);
        ASSERT_EQ(survey.hasBox, box.written != 0);
        if (survey.hasBox)
        {
            ++boxes;
            for (int axis = 0; axis < 3; ++axis)
            {
                EXPECT_TRUE(SameBits(survey.min[axis], box.min[axis])) << "min, axis " << axis;
                EXPECT_TRUE(SameBits(survey.max[axis], box.max[axis])) << "max, axis " << axis;
            }
        }
        // On workers a lent triangle list is measured after the draw: every figure the same.
        const ModelSurvey spread = SurveyModel(*scene, 3);
        EXPECT_EQ(spread.triangles, survey.triangles);
        EXPECT_EQ(spread.nonFinite, survey.nonFinite);
        // Sums of doubles depend on the order of addition, so equal bytes show that the workers'
        // results are combined as the single-threaded survey adds them.
        EXPECT_EQ(std::memcmp(&spread.area, &survey.area, sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(&spread.longestEdges, &survey.longestEdges, sizeof(double)), 0);
        ASSERT_EQ(spread.hasBox, survey.hasBox);
        for (int axis = 0; survey.hasBox && axis < 3; ++axis)
        {
            EXPECT_TRUE(SameBits(spread.min[axis], survey.min[axis])) << "min, axis " << axis;
            EXPECT_TRUE(SameBits(spread.max[axis], survey.max[axis])) << "max, axis " << axis;
        }
        scene->Destroy();
    }
    // Without a box on either side a trial compares no bounds, so more than 100 of the 300 must
    // have had one.
    EXPECT_GT(boxes, 100) << "the generator should mostly draw something";
}

// A scale is named by where it came from: the user's --scale, or the file's unit.
TEST(ModelSurvey, ExtentProblemsNameTheScaleThatApplied)
{
    ModelSurvey survey;
    survey.triangles = 12;
    survey.nonFinite = 12;
    const float none[3] = {0.0f, 0.0f, 0.0f};
    // Each message must contain `says` and must not contain `never`. The flag in the scale is true
    // when it came from --scale. In the last row a scale of 1 changed nothing, so the word must
    // not appear at all.
    const struct
    {
        ScaleUsed scale;
        const char* says;
        const char* never;
    } cases[] = {
        {{1000.0f, false},
         "after the file's unit (1000 mm per unit): pass --scale",
         "--scale 1000"},
        {{1000.0f, true}, "after --scale 1000: pass a smaller --scale", "file's unit"},
        {{1.0f, false}, "lie beyond single precision (3.40282e+38 mm)", "scale"},
    };
    for (const auto& c : cases)
    {
        const std::string text = ExtentProblem(survey, c.scale, false, none, none, 0.0f);
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_EQ(text.find(c.never), std::string::npos) << text;
    }
}

} // namespace
