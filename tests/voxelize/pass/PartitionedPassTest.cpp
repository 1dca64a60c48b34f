// The partitioned pass in-process, at every partition depth from 0 to 3 with more
// workers than cores: its representation bytes equal those of one tree fed the
// same triangles in order, for models whose triangles cross every partition,
// tie on area, or are far smaller than a cell. Its capture gives, bit for bit and
// in order, the triangles the voxel render hands its tree.
#include "pass/PartitionedPass.h"
#include "PlatformRenderTestSupport.h"
#include "QELGraphicAttributeSet.h"
#include "QELHXBContainer.h"
#include "QELStreamer.h"
#include "QELVizVoxelRender.h"
#include "QELVizVoxelRep.h"
#include "QELVizVoxelTree.h"
#include "ScaleTestModels.h"
#include "pass/Sizing.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

namespace
{

using scaletest::NamedModel;
using scaletest::WorldTriangle;

// Copies the streamed bytes out, so two containers can be compared whole with ==.
std::vector<unsigned char> Bytes(const QELHXBContainer& container)
{
    const QELStreamer* s = container.GetStreamer();
    return std::vector<unsigned char>(s->GetBuffer(), s->GetBuffer() + s->GetLength());
}

// One tree gets the triangles one by one and its streamed form is the reference; the pass then
// runs on the same triangles at each depth, and its merged tree is streamed and compared with that
// reference.
TEST(PartitionedPass, EveryDepthGivesOneTreesBytes)
{
    // The cell size is static state of the tree class, shared by the whole process, so the earlier
    // value is put back at the end for the tests that follow.
    const float previous = QELVizVoxelTree::GetSizeInMM();
    for (const NamedModel& model : scaletest::ScaleModels())
    {
        TriangleSoup soup;
        // The bounds start inverted, so the first vertex replaces both and an untouched pair
        // cannot pass for a real box.
        QELMathPointf lo(1e30f, 1e30f, 1e30f);
        QELMathPointf hi(-1e30f, -1e30f, -1e30f);
        for (const WorldTriangle& t : model.triangles)
        {
            soup.vertices.insert(soup.vertices.end(), t.v, t.v + 9);
            soup.normals.insert(soup.normals.end(), t.n, t.n + 3);
            // The nine floats are three corners of x, y, z, so i % 3 is the axis: i = 7 is the
            // third corner's y and goes to axis 1.
            for (int i = 0; i < 9; ++i)
            {
                lo[i % 3] = std::fmin(lo[i % 3], t.v[i]);
                hi[i % 3] = std::fmax(hi[i % 3], t.v[i]);
            }
        }
        for (const float size : {8.0f, 1.0f})
        {
            SCOPED_TRACE(model.name + " with cells of " + std::to_string(size) + " mm");
            // Set before the reference tree is made and left alone until the passes below are
            // done, so both sides work with one size.
            QELVizVoxelTree::SetSizeInMM(size);
            QELVizVoxelTree tree(lo, hi, 1);
            for (const WorldTriangle& t : model.triangles)
            {
                tree.AddTriangle(t.v[0], t.v[1], t.v[2], t.v[3], t.v[4], t.v[5], t.v[6], t.v[7],
                                 t.v[8], t.n[0], t.n[1], t.n[2], QELGraphicAttributeSet());
            }
            // The same attributes go to the reference here and to StreamPartTree below, so they
            // cannot cause a difference in the bytes.
            const QELGraphicAttributeSet attributes = tree.GetDominantAttribute();
            QELVizVoxelRep* rep = tree.BuildRep();
            ASSERT_NE(rep, nullptr);
            rep->SetGraphicAttributeSet(attributes);
            QELHXBContainer expected("QELVizVoxels");
            rep->Stream(*expected.GetStreamer(), 0);
            rep->Destroy();

            QELMathPointf center;
            float halfSize = 0.0f;
            float extent = 0.0f;
            // A merged tree is streamed with its centre and half size given separately; they are
            // derived here from the same bounds the reference tree was built on.
            RootCube(lo, hi, center, halfSize, extent);
            // A tree cannot be split deeper than it has levels: with two levels only depths 0, 1
            // and 2 run.
            for (unsigned int depth = 0; depth <= 3 && depth <= tree.GetNbLevels(); ++depth)
            {
                SCOPED_TRACE("depth " + std::to_string(depth));
                PartitionJob job;
                job.workers = 3;
                job.depth = depth;
                PartTree merged;
                std::string error;
                ASSERT_TRUE(RunPartitionedPass(soup, lo, hi, job, merged, error)) << error;
                QELHXBContainer got("QELVizVoxels");
                ASSERT_TRUE(StreamPartTree(merged, center, halfSize, attributes, got, error));
                EXPECT_TRUE(Bytes(got) == Bytes(expected));
            }
        }
    }
    QELVizVoxelTree::SetSizeInMM(previous);
}

// The voxel render with its tree's input recorded instead of inserted.
class RecordingVoxelRender : public QELVizVoxelRender
{
public:
    RecordingVoxelRender(const QELSupport& support, QELMathPointf& min, QELMathPointf& max)
        : QELVizVoxelRender(support, min, max)
    {
    }

    TriangleSoup soup;

protected:
    // The base version is not called, so nothing enters the render's own tree. Triangles are
    // appended in the order they arrive, nine coordinates and one normal each, which makes a later
    // comparison of the arrays a check of the order too. The attributes are dropped.
    void AddTriangle(float x0, float y0, float z0, float x1, float y1, float z1, float x2, float y2,
                     float z2, float nx, float ny, float nz, const QELGraphicAttributeSet&) override
    {
        soup.vertices.insert(soup.vertices.end(), {x0, y0, z0, x1, y1, z1, x2, y2, z2});
        soup.normals.insert(soup.normals.end(), {nx, ny, nz});
    }
};

// The sizes must agree before memcmp reads that many bytes from both. Empty arrays are settled
// without it, since their data() may be null and memcmp may not be given a null pointer even for
// length zero.
bool SameBits(const TriangleSoup::Floats& a, const TriangleSoup::Floats& b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Random scenes of every primitive kind, triangle lists, strips and fans, one normal
// or one a vertex, under nested transforms, with signed zeros and non-finite values.
class SceneMaker
{
public:
    explicit SceneMaker(std::uint32_t seed) : _random(seed) {}

    QELRep* Scene()
    {
        auto* scene = new QELGroupRep(Matrix());
        // One to four children, each under zero to two groups of its own, besides the root's
        // matrix.
        for (int child = 1 + Below(4); child > 0; --child)
        {
            QELRep* rep = RenderTest::Leaf(Primitive());
            for (int depth = Below(3); depth > 0; --depth)
            {
                rep = RenderTest::Group(Matrix(), rep);
            }
            // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this
            // method returns a pointer.
            EXPECT_EQ(scene->AddChild(rep), 1);
        }
        return scene;
    }

private:
    int Below(int n) { return static_cast<int>(_random() % static_cast<unsigned>(n)); }
    float Uniform(float bound)
    {
        return std::uniform_real_distribution<float>(-bound, bound)(_random);
    }

    float Value()
    {
        // Three picks in sixteen index this table directly; the other thirteen give an ordinary
        // number.
        static const float kOdd[] = {-0.0f, std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity()};
        const int pick = Below(16);
        return pick < 3 ? kOdd[pick] : Uniform(50.0f);
    }

    QEL4x4Matrix Matrix()
    {
        QEL4x4Matrix m;
        // Column 3 is the translation and gets the wider range: its y is m[4 * 3 + 1] = m[13]. The
        // bottom row is never written and keeps the constructor's values.
        for (int column = 0; column < 4; ++column)
        {
            for (int row = 0; row < 3; ++row)
            {
                m[4 * column + row] = Uniform(column == 3 ? 50.0f : 2.0f);
            }
        }
        return m;
    }

    // Offsets count floats, not vertices, so vertex 4 is 12. There must be at least one vertex for
    // Below to have a valid range.
    std::vector<int> Offsets(int count, int nbVertices)
    {
        std::vector<int> offsets(static_cast<std::size_t>(count));
        for (int& offset : offsets)
        {
            offset = 3 * Below(nbVertices);
        }
        return offsets;
    }

    // Runs of up to six offsets, short ones (which draw nothing) among them.
    void Runs(int nbVertices, std::vector<int>& offsets, std::vector<int>& lengths)
    {
        // Zero to two runs. Their offsets lie back to back in one array and only the lengths part
        // them: lengths 4 and 2 go with six offsets, the second run starting at the fifth.
        lengths.assign(static_cast<std::size_t>(Below(3)), 0);
        for (int& length : lengths)
        {
            length = Below(7);
            const std::vector<int> run = Offsets(length, nbVertices);
            offsets.insert(offsets.end(), run.begin(), run.end());
        }
    }

    QEL3DBoundingGP* Primitive()
    {
        const int nbVertices = 1 + Below(10);
        QELTessellation t;
        t.vertices.resize(3 * static_cast<std::size_t>(nbVertices));
        // Three floats are one normal for the whole primitive; as many floats as the vertices have
        // is one normal for each vertex.
        t.normals.resize(Below(2) == 0 ? 3 : t.vertices.size());
        std::generate(t.vertices.begin(), t.vertices.end(), [this] { return Value(); });
        std::generate(t.normals.begin(), t.normals.end(), [this] { return Value(); });
        t.triangles = Offsets(3 * Below(4), nbVertices);
        Runs(nbVertices, t.strips, t.stripLengths);
        Runs(nbVertices, t.fans, t.fanLengths);
        // Either choice must give the same triangles, although lent triangle lists take another
        // route through the capture when there are workers.
        const auto ownership =
            Below(2) == 0 ? QEL3DBoundingGP::kLendArrays : QEL3DBoundingGP::kAllocateOnRequest;
        const int kind = Below(4);
        if (kind == 0)
        {
            return new QEL3DFaceGP(t, ownership);
        }
        if (kind == 1)
        {
            return new QEL3DPlanarFaceGP(t, ownership);
        }
        if (kind == 2)
        {
            return new QEL3DCylinderGP(t, ownership);
        }
        return new QEL3DCurvedPipeGP(t, ownership);
    }

    std::mt19937 _random;
};

TEST(PartitionedPass, CaptureGivesTheVoxelRendersTrianglesBitForBit)
{
    SceneMaker maker(20260517u);
    std::size_t captured = 0;
    for (int trial = 0; trial < 200; ++trial)
    {
        SCOPED_TRACE(trial);
        QELRep* scene = maker.Scene();
        // The render takes both bounds by non-const reference, so each trial makes its own and
        // nothing written there reaches the next.
        QELMathPointf min(-60.0f, -60.0f, -60.0f);
        QELMathPointf max(60.0f, 60.0f, 60.0f);
        const QELSupport support = RenderTest::Support();
        RecordingVoxelRender render(support, min, max);
        scene->Draw(render, 1);
        // On workers, lent triangle lists are mapped after the draw, between walked ones.
        for (const unsigned int workers : {1u, 3u})
        {
            TriangleSoup soup;
            std::string error;
            // The capture is given the size the recording reached, so the draw above has to come
            // first.
            ASSERT_TRUE(CaptureTriangles(*scene, render.soup.Size(), soup, error, workers))
                << error;
            EXPECT_TRUE(SameBits(soup.vertices, render.soup.vertices)) << workers;
            EXPECT_TRUE(SameBits(soup.normals, render.soup.normals)) << workers;
            captured += soup.Size();
        }
        scene->Destroy();
    }
    // Each scene is counted twice, once for each number of workers, so passing 500 means more than
    // 250 different triangles over the 200 scenes.
    EXPECT_GT(captured, 500u) << "the generator should mostly draw triangles";
}

} // namespace
