// The box when memory runs out, under the shared failing allocator and the tree's sweep:
// the n-th nothrow allocation fails, alone or with every later one. A child that could not
// be made leaves the box out of memory, refusing BuildRep and failing its stream; a failure
// that hit only the encoding or the stream gives null or a failed streamer, and the box
// still encodes in full once memory is back. Whatever is produced equals the reference.
#include "QELVizAllocationSweep.h"
#include "QELVizFailingAllocation.h"
#include "QELVizVoxelBox.h"

#include "QELHXBContainer.h"
#include "QELStreamer.h"
#include "QELVizVoxelLevel.h"
#include "QELVizVoxelRep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
struct RepDeleter
{
    void operator()(QELVizVoxelRep* rep) const { rep->Destroy(); }
};
using RepPtr = std::unique_ptr<QELVizVoxelRep, RepDeleter>;

struct Encoded
{
    std::vector<std::vector<unsigned char>> bytes;
    std::vector<std::vector<unsigned short>> normals;
    std::vector<std::vector<unsigned char>> stream; // the header, then each level container
};

Encoded Contents(const QELVizVoxelRep& rep, const QELHXBContainer& container)
{
    Encoded e;
    for (int i = 0; i < rep.GetNbLevels(); ++i)
    {
        const _QELVizVoxelLevel& level = *rep.GetLevel(i);
        e.bytes.emplace_back(level._bytes, level._bytes + level._nbBytes);
        e.normals.emplace_back(level._normals, level._normals + level._nbBytes);
    }
    const QELStreamer& header = *const_cast<QELHXBContainer&>(container).GetStreamer();
    e.stream.emplace_back(header.GetBuffer(), header.GetBuffer() + header.GetLength());
    for (int i = 0; i < container.GetNbChildren(); ++i)
    {
        const QELStreamer& level = *container.GetChild(i)->GetStreamer();
        e.stream.emplace_back(level.GetBuffer(), level.GetBuffer() + level.GetLength());
    }
    return e;
}

struct Outcome
{
    bool fired = false;
    bool outOfMemory = false;
    bool encoded = false;
    Encoded contents;
};

// The box on a 320 mm root cube with leaves of 10 mm, filled, encoded and streamed.
Outcome RunUnder(const AllocationFailurePlan& plan)
{
    Outcome out;
    const QELMathPointf center(160.0f, 160.0f, 160.0f);
    QELVizVoxelBox box(center, 160.0f, 5.0f);
    RepPtr rep;
    auto container = std::make_unique<QELHXBContainer>("VoxelBox");
    {
        const ScopedAllocationFailure armed(plan);
        for (const auto& t : allocationsweep::FixtureTriangles())
        {
            const float e1[3] = {t[3] - t[0], t[4] - t[1], t[5] - t[2]};
            const float e2[3] = {t[6] - t[0], t[7] - t[1], t[8] - t[2]};
            const float weight = std::fabs(e1[0] * e2[1] - e1[1] * e2[0]);
            static_cast<void>(box.AddTriangle(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8],
                                              t[9], t[10], t[11], weight));
        }
        rep.reset(box.BuildRep());
        box.Stream(*container->GetStreamer(), 1);
        out.fired = armed.Fired();
    }
    out.outOfMemory = box.IsOutOfMemory();
    const bool streamFailed = container->GetStreamer()->IsFailed();
    if (out.outOfMemory)
    {
        EXPECT_EQ(rep, nullptr) << "an out-of-memory box encoded a partial shape";
        EXPECT_TRUE(streamFailed) << "an out-of-memory box streamed a partial shape";
        RepPtr again(box.BuildRep());
        EXPECT_EQ(again, nullptr) << "the failure must be remembered";
        return out;
    }
    if (rep == nullptr || streamFailed)
    {
        // Only the encoding or the stream failed: the box is whole and encodes once memory is
        // back.
        EXPECT_TRUE(out.fired) << "a null or failed result with no allocation failure";
        rep.reset(box.BuildRep());
        container = std::make_unique<QELHXBContainer>("VoxelBox");
        box.Stream(*container->GetStreamer(), 1);
        EXPECT_FALSE(container->GetStreamer()->IsFailed());
    }
    if (rep != nullptr)
    {
        out.encoded = true;
        out.contents = Contents(*rep, *container);
    }
    return out;
}

TEST(VoxelBoxAllocation, EveryFailingAllocationLeavesNoPartialResult)
{
    if (!AllocationFailuresReachThePlatform())
    {
        GTEST_SKIP() << "allocation failures do not reach the platform's streamers here";
    }
    const Outcome reference = RunUnder(AllocationFailurePlan());
    ASSERT_TRUE(reference.encoded);
    ASSERT_EQ(reference.contents.bytes.size(), 5u);

    for (const bool keepFailing : {false, true})
    {
        bool sawBoxFailure = false;
        bool sawEncodingFailure = false;
        allocationsweep::Sweep(
            keepFailing,
            [&](const AllocationFailurePlan& plan)
            {
                const Outcome outcome = RunUnder(plan);
                sawBoxFailure = sawBoxFailure || outcome.outOfMemory;
                sawEncodingFailure =
                    sawEncodingFailure || (!outcome.outOfMemory && outcome.encoded);
                if (outcome.encoded)
                {
                    EXPECT_EQ(outcome.contents.bytes, reference.contents.bytes);
                    EXPECT_EQ(outcome.contents.normals, reference.contents.normals);
                    EXPECT_EQ(outcome.contents.stream, reference.contents.stream);
                }
                return outcome.fired;
            });
        EXPECT_TRUE(sawBoxFailure) << "no failure reached the nodes";
        EXPECT_TRUE(sawEncodingFailure) << "no failure reached the encoding";
    }
}
} // namespace
