// The bounding-box render against the voxel render: the box it measures is, bit
// for bit, the extent of the points the voxel render hands to its tree, on a
// fixed scene and on random nested ones.
#include "RenderTestSupport.h"

#include "QELGroupRep.h"
#include "QELMathTransformation.h"

#include <gtest/gtest.h>

#include <random>

using namespace RenderTest;

namespace
{

// Per-axis extremes of the captured vertices; false when nothing was captured.
bool CapturedExtent(const std::vector<CapturedTriangle>& captured, QELMathPointf& lo,
                    QELMathPointf& hi)
{
    if (captured.empty())
    {
        return false;
    }
    lo = QELMathPointf(captured[0].vertices[0], captured[0].vertices[1], captured[0].vertices[2]);
    hi = lo;
    for (const CapturedTriangle& c : captured)
    {
        for (int i = 0; i < 9; ++i)
        {
            const float v = c.vertices[i];
            lo[i % 3] = v < lo[i % 3] ? v : lo[i % 3];
            hi[i % 3] = v > hi[i % 3] ? v : hi[i % 3];
        }
    }
    return true;
}

// The box is built from exactly the points the voxel render captures: its
// corners are the per-axis extremes of the captured vertices, bit for bit.
TEST(BoundingBoxRender, AgreesBitForBitWithThePointsTheVoxelRenderCaptures)
{
    float rotation[16] = {0.8f, 0.6f, 0.0f, 0.0f, -0.6f, 0.8f, 0.0f, 0.0f,
                          0.0f, 0.0f, 1.0f, 0.0f, 0.1f,  0.2f, 0.3f, 1.0f};
    QELTessellation t;
    for (int i = 0; i < 30; ++i)
    {
        const float f = static_cast<float>(i);
        t.vertices.insert(t.vertices.end(), {0.37f * f, 1.0f / (f + 1.0f), -0.11f * f * f});
    }
    t.normals = {0, 0, 1};
    t.triangles = Offsets({0, 5, 9, 2, 2, 7});
    t.strips = Offsets({10, 11, 12, 13, 14, 15});
    t.stripLengths = {2, 4};
    t.fans = Offsets({20, 29, 3, 27});
    t.fanLengths = {4};
    QELGroupRep* root = Group(QEL4x4Matrix(rotation),
                              Group(Translation(3.3f, -1.7f, 0.9f), Leaf(new QEL3DFaceGP(t))));
    const QELMathTransformation transformation(Translation(-0.25f, 0.5f, 12.0f));
    const MeasuredBox box = Measure(*root, transformation);

    RecordingRender voxel;
    voxel.SetInitialMatrix(transformation.GetMatrix());
    root->Draw(voxel, 1);
    QELMathPointf lo, hi;
    ASSERT_TRUE(CapturedExtent(voxel.captured, lo, hi));
    ExpectCorners(box, lo, hi);
    root->Destroy();
}

// Random tessellations (short and empty runs included) under random nested
// affine transforms: the bounding-box render walks the lists on its own, and
// its corners must be, bit for bit, the extremes of what the voxel render
// captures; when nothing is captured it must answer 0.
TEST(BoundingBoxRender, AgreesBitForBitWithThePointsTheVoxelRenderCapturesOnRandomScenes)
{
    std::mt19937 random(20261222u);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    std::uniform_real_distribution<float> coefficient(-2.0f, 2.0f);
    const auto below = [&random](int n)
    { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto randomMatrix = [&]
    {
        QEL4x4Matrix m;
        for (const int i : {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14})
        {
            m[i] = i >= 12 ? coordinate(random) : coefficient(random);
        }
        return m;
    };
    const auto randomRuns =
        [&](int nbVertices, std::vector<int>& offsets, std::vector<int>& lengths)
    {
        for (int run = below(4); run > 0; --run)
        {
            const int length = below(7);
            lengths.push_back(length);
            for (int i = 0; i < length; ++i)
            {
                offsets.push_back(3 * below(nbVertices));
            }
        }
    };

    int capturedScenes = 0;
    for (int trial = 0; trial < 300; ++trial)
    {
        SCOPED_TRACE(trial);
        const int nbVertices = 1 + below(20);
        QELTessellation t;
        for (int i = 0; i < 3 * nbVertices; ++i)
        {
            t.vertices.push_back(coordinate(random));
        }
        t.normals = {0, 0, 1};
        for (int i = 3 * below(4); i > 0; --i)
        {
            t.triangles.push_back(3 * below(nbVertices));
        }
        randomRuns(nbVertices, t.strips, t.stripLengths);
        randomRuns(nbVertices, t.fans, t.fanLengths);

        QELRep* scene = Leaf(new QEL3DFaceGP(t));
        for (int depth = below(4); depth > 0; --depth)
        {
            scene = Group(randomMatrix(), scene);
        }
        const QELMathTransformation transformation(randomMatrix());
        const MeasuredBox box = Measure(*scene, transformation);

        RecordingRender voxel;
        voxel.SetInitialMatrix(transformation.GetMatrix());
        scene->Draw(voxel, 1);
        QELMathPointf lo, hi;
        if (CapturedExtent(voxel.captured, lo, hi))
        {
            ++capturedScenes;
            ExpectCorners(box, lo, hi);
        }
        else
        {
            EXPECT_EQ(box.written, 0);
        }
        scene->Destroy();
    }
    EXPECT_GT(capturedScenes, 100) << "the generator should mostly draw something";
}

} // namespace
