// The voxel render with its real tree, as the generator drives it: measure a
// scene graph with the bounding-box render, build the render on that box,
// draw, encode. The tree must end up exactly as if the captured world-space
// triangles had been inserted into it directly, in capture order.
#include "RenderTestSupport.h"

#include "QEL3DBoundingBoxRender.h"
#include "QELGroupRep.h"
#include "QELMathTransformation.h"
#include "QELPrimitiveRep.h"
#include "QELVizVoxelLevel.h"
#include "QELVizVoxelRep.h"
#include "QELVizVoxelTree.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace RenderTest;

namespace
{

// A wavy 12 x 12 sheet: rows 0-3 as separate triangles, rows 4-7 as strips,
// rows 8-11 as fans around each quad's corner, per-vertex normals.
QELTessellation WavySheet()
{
    const int n = 12;
    QELTessellation t;
    for (int r = 0; r <= n; ++r)
    {
        for (int c = 0; c <= n; ++c)
        {
            const float x = 4.0f * static_cast<float>(c);
            const float y = 4.0f * static_cast<float>(r);
            const float z = 6.0f * std::sin(0.5f * x) * std::cos(0.3f * y);
            t.vertices.insert(t.vertices.end(), {x, y, z});
            t.normals.insert(t.normals.end(),
                             {-std::cos(0.5f * x), 0.3f * std::sin(0.3f * y), 1.0f});
        }
    }
    const auto at = [n](int r, int c) { return 3 * (r * (n + 1) + c); };
    for (int r = 0; r < n; ++r)
    {
        if (r < 4)
        {
            for (int c = 0; c < n; ++c)
            {
                t.triangles.insert(t.triangles.end(), {at(r, c), at(r, c + 1), at(r + 1, c + 1)});
                t.triangles.insert(t.triangles.end(), {at(r, c), at(r + 1, c + 1), at(r + 1, c)});
            }
        }
        else if (r < 8)
        {
            for (int c = 0; c <= n; ++c)
            {
                t.strips.insert(t.strips.end(), {at(r, c), at(r + 1, c)});
            }
            t.stripLengths.push_back(2 * (n + 1));
        }
        else
        {
            for (int c = 0; c < n; ++c)
            {
                t.fans.insert(t.fans.end(),
                              {at(r, c), at(r, c + 1), at(r + 1, c + 1), at(r + 1, c)});
                t.fanLengths.push_back(4);
            }
        }
    }
    return t;
}

QELRep* NewScene()
{
    float tilt[16] = {0.6f, 0.0f, -0.8f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                      0.8f, 0.0f, 0.6f,  0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    auto* leaf = new QELPrimitiveRep;
    EXPECT_EQ(leaf->AddPrimitive(new QEL3DFaceGP(WavySheet(), QEL3DBoundingGP::kAllocateOnRequest)),
              1);
    auto* inner = new QELGroupRep(QEL4x4Matrix(tilt));
    EXPECT_EQ(inner->AddChild(leaf), 1);
    auto* outer = new QELGroupRep(Translation(-20.0f, 7.5f, 130.0f));
    EXPECT_EQ(outer->AddChild(inner), 1);
    return outer;
}

void ExpectSameEncoding(QELVizVoxelTree& actual, QELVizVoxelTree& expected)
{
    ASSERT_EQ(actual.GetNbLevels(), expected.GetNbLevels());
    for (unsigned int level = 0; level < expected.GetNbLevels(); ++level)
    {
        EXPECT_EQ(actual.GetNbBoxes(level), expected.GetNbBoxes(level)) << "level " << level;
    }
    QELVizVoxelRep* a = actual.BuildRep();
    QELVizVoxelRep* e = expected.BuildRep();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(a->GetNbLevels(), e->GetNbLevels());
    for (int level = 0; level < e->GetNbLevels(); ++level)
    {
        SCOPED_TRACE(level);
        const _QELVizVoxelLevel* la = a->GetLevel(level);
        const _QELVizVoxelLevel* le = e->GetLevel(level);
        ASSERT_EQ(la->_nbBytes, le->_nbBytes);
        EXPECT_EQ(std::vector<unsigned char>(la->_bytes, la->_bytes + la->_nbBytes),
                  std::vector<unsigned char>(le->_bytes, le->_bytes + le->_nbBytes));
        EXPECT_EQ(std::vector<unsigned short>(la->_normals, la->_normals + la->_nbBytes),
                  std::vector<unsigned short>(le->_normals, le->_normals + le->_nbBytes));
    }
    a->Destroy();
    e->Destroy();
}

TEST(VoxelRenderWithItsTree, FillsTheTreeExactlyAsTheCapturedTrianglesInsertedDirectly)
{
    QELRep* scene = NewScene();
    QELSupport support = Support();
    QEL3DBoundingBoxRender boxRender(support, QELMathTransformation());
    scene->Draw(boxRender, 1);
    QELMathPointf min, max;
    ASSERT_EQ(boxRender.GetBoundingBox(min, max), 1);

    // The render as the generator uses it, and a recording twin that forwards.
    QELVizVoxelRender render(support, min, max);
    scene->Draw(render, 1);
    RecordingRender recording(min, max, nullptr, true);
    scene->Draw(recording, 1);
    ASSERT_EQ(recording.captured.size(), 4u * 24 + 4u * 24 + 4u * 24);

    // Every captured vertex lies in the measured box, so no triangle fell off the tree.
    for (const CapturedTriangle& c : recording.captured)
    {
        for (int i = 0; i < 9; ++i)
        {
            ASSERT_GE(c.vertices[i], min[i % 3]);
            ASSERT_LE(c.vertices[i], max[i % 3]);
        }
    }

    QELVizVoxelTree direct(min, max, 1);
    for (const CapturedTriangle& c : recording.captured)
    {
        const auto& v = c.vertices;
        direct.AddTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], c.normal[0],
                           c.normal[1], c.normal[2], c.attributes);
    }
    ASSERT_NE(render.GetVoxelTree(), nullptr);
    ASSERT_GT(direct.GetNbBoxes(direct.GetNbLevels() - 1), 0u);
    ExpectSameEncoding(*render.GetVoxelTree(), direct);
    ExpectSameEncoding(*recording.GetVoxelTree(), direct);
    scene->Destroy();
}

} // namespace
