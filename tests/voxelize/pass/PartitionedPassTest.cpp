// The partitioned pass in-process, at every partition depth from 0 to 3 with more
// workers than cores: its representation bytes equal those of one tree fed the
// same triangles in order, for models whose triangles cross every partition,
// tie on area, or are far smaller than a cell.
#include "pass/PartitionedPass.h"
#include "QELGraphicAttributeSet.h"
#include "QELHXBContainer.h"
#include "QELStreamer.h"
#include "QELVizVoxelRep.h"
#include "QELVizVoxelTree.h"
#include "ScaleTestModels.h"
#include "pass/Sizing.h"

namespace
{

using scaletest::NamedModel;
using scaletest::WorldTriangle;

std::vector<unsigned char> Bytes(const QELHXBContainer& container)
{
    const QELStreamer* s = container.GetStreamer();
    return std::vector<unsigned char>(s->GetBuffer(), s->GetBuffer() + s->GetLength());
}

TEST(PartitionedPass, EveryDepthGivesOneTreesBytes)
{
    const float previous = QELVizVoxelTree::GetSizeInMM();
    for (const NamedModel& model : scaletest::ScaleModels())
    {
        TriangleSoup soup;
        QELMathPointf lo(1e30f, 1e30f, 1e30f);
        QELMathPointf hi(-1e30f, -1e30f, -1e30f);
        for (const WorldTriangle& t : model.triangles)
        {
            soup.vertices.insert(soup.vertices.end(), t.v, t.v + 9);
            soup.normals.insert(soup.normals.end(), t.n, t.n + 3);
            for (int i = 0; i < 9; ++i)
            {
                lo[i % 3] = std::fmin(lo[i % 3], t.v[i]);
                hi[i % 3] = std::fmax(hi[i % 3], t.v[i]);
            }
        }
        for (const float size : {8.0f, 1.0f})
        {
            SCOPED_TRACE(model.name + " with cells of " + std::to_string(size) + " mm");
            QELVizVoxelTree::SetSizeInMM(size);
            QELVizVoxelTree tree(lo, hi, 1);
            for (const WorldTriangle& t : model.triangles)
            {
                tree.AddTriangle(t.v[0], t.v[1], t.v[2], t.v[3], t.v[4], t.v[5], t.v[6], t.v[7],
                                 t.v[8], t.n[0], t.n[1], t.n[2], QELGraphicAttributeSet());
            }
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
            RootCube(lo, hi, center, halfSize, extent);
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

} // namespace
