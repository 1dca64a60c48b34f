// The survey under a transform push it cannot store: what that push covered was never
// measured, so the survey must say it is incomplete (the tool then fails the run)
// instead of handing on a box without those primitives. Its own binary, as it replaces
// the allocation functions (tests/support/QELVizFailingAllocation.h).
#include "pass/ModelSurvey.h"

#include "PlatformRenderTestSupport.h"
#include "QELVizFailingAllocation.h"

#include "QELGroupRep.h"
#include "QELPrimitiveRep.h"

#include <gtest/gtest.h>

using namespace RenderTest;

namespace
{

TEST(ModelSurveyMemory, ALostPushLeavesTheSurveyIncomplete)
{
    if (!AllocationFailuresReachThePlatform())
    {
        GTEST_SKIP() << "allocation failures cannot be injected into the platform library here";
    }
    // A triangle at the origin and one moved far away under a group of its own.
    QELGroupRep* scene = Group(QEL4x4Matrix(), Leaf(new QEL3DFaceGP(UnitTriangle())));
    ASSERT_EQ(scene->AddChild(
                  Group(Translation(1000.0f, 0.0f, 0.0f), Leaf(new QEL3DFaceGP(UnitTriangle())))),
              1);
    const ModelSurvey whole = SurveyModel(*scene);
    ASSERT_TRUE(whole.complete);
    ASSERT_EQ(whole.max.x, 1001.0f);

    AllocationFailurePlan plan;
    plan.letThrough = 0;
    plan.keepFailing = true;
    ModelSurvey starved;
    {
        const ScopedAllocationFailure failure(plan);
        starved = SurveyModel(*scene);
        ASSERT_TRUE(failure.Fired());
    }
    EXPECT_FALSE(starved.complete);
    scene->Destroy();
}

} // namespace
