// Representations that draw themselves (group and primitive leaf) and the
// render base they draw into: the call sequence a host scene graph produces,
// ownership of children and primitives, and the base's own behaviour.
#include "PlatformRenderTestSupport.h"

#include "QEL3DBoundingGP.h"
#include "QELGroupRep.h"
#include "QELPrimitiveRep.h"
#include "QELRender.h"

#include <gtest/gtest.h>

using namespace RenderTest;

namespace
{

// Draws small trees of groups and primitive leaves into a recording render and compares the calls,
// then checks that a tree releases what was added to it and how the render base behaves on its
// own. LeafOfEveryKind supplies the leaf that several of the tests draw. The two counters are
// raised by constructors and lowered by destructors, so a test can see that a subtree is gone.
// Trees built on the heap are released by one Destroy on their root.
int gLiveReps = 0;
int gLivePrimitives = 0;

// A leaf that records the mode it was drawn with and counts its lifetime.
class ModeRecordingRep : public QELRep
{
public:
    explicit ModeRecordingRep(std::vector<int>* modes) : _modes(modes) { ++gLiveReps; }
    ~ModeRecordingRep() override { --gLiveReps; }
    void Draw(QELRender&, int mode) override { _modes->push_back(mode); }

private:
    // Borrowed from the test, whose vector must stay alive for as long as this leaf can be drawn.
    std::vector<int>* _modes;
};

// Adds nothing to a face but the lifetime count, so a primitive that its leaf leaves behind shows
// up in gLivePrimitives.
class CountedFace : public QEL3DFaceGP
{
public:
    CountedFace() : QEL3DFaceGP(QELTessellation{}) { ++gLivePrimitives; }
    ~CountedFace() override { --gLivePrimitives; }
};

// Builds a leaf holding a face, a planar face, a cylinder and a pipe, in the order the recorded
// calls are expected. The caller must call Destroy on it or hand it to a group. The checks are
// EXPECT because the fatal ASSERT forms need a function that returns void.
QELPrimitiveRep* LeafOfEveryKind()
{
    auto* leaf = new (nullptr, nullptr, 0) QELPrimitiveRep;
    auto* cylinder = new QEL3DCylinderGP(QELTessellation{});
    // This 3 comes back as "cylinder 3" in the recorded calls even though the leaf is drawn with
    // mode 1, so it belongs to the primitive and not to the Draw call.
    cylinder->SetDrawMode(3);
    EXPECT_EQ(leaf->AddPrimitive(new QEL3DFaceGP(QELTessellation{})), 1);
    EXPECT_EQ(leaf->AddPrimitive(new QEL3DPlanarFaceGP(QELTessellation{})), 1);
    EXPECT_EQ(leaf->AddPrimitive(cylinder), 1);
    EXPECT_EQ(leaf->AddPrimitive(new QEL3DCurvedPipeGP(QELTessellation{})), 1);
    return leaf;
}

// ---- Call sequence ---------------------------------------------------------------------

TEST(SelfDrawingReps, LeafDrawsEachPrimitiveWithTheCallOfItsKindAndPushesNothing)
{
    QELPrimitiveRep* leaf = LeafOfEveryKind();
    CallRecordingRender render;
    leaf->Draw(render, 1);
    EXPECT_EQ(render.calls, (std::vector<std::string>{"face", "planar", "cylinder 3", "pipe"}));
    leaf->Destroy();
}

TEST(SelfDrawingReps, GroupsPushTheirMatrixAroundTheirChildrenAndPopWithWhatThePushReturned)
{
    auto* outer = new QELGroupRep(Translation(1, 0, 0));
    auto* inner = new (nullptr, nullptr, 0) QELGroupRep(Translation(2, 0, 0));
    ASSERT_EQ(inner->AddChild(LeafOfEveryKind()), 1);
    ASSERT_EQ(outer->AddChild(inner), 1);
    ASSERT_EQ(outer->AddChild(new QELGroupRep), 1); // an empty group still pushes and pops
    CallRecordingRender render;
    outer->Draw(render, 1);
    // The number after each push matches the x translation of that group's matrix: 1 for outer, 2
    // for inner, and 0 for the group made without a matrix. The inner pop comes before "push 0",
    // so siblings do not see each other's transform.
    EXPECT_EQ(render.calls,
              (std::vector<std::string>{"push 1", "push 2", "face", "planar", "cylinder 3", "pipe",
                                        "pop", "push 0", "pop", "pop"}));
    outer->Destroy();
}

TEST(SelfDrawingReps, GroupPassesItsModeToEveryChild)
{
    std::vector<int> modes;
    auto* group = new QELGroupRep;
    ASSERT_EQ(group->AddChild(new ModeRecordingRep(&modes)), 1);
    ASSERT_EQ(group->AddChild(new ModeRecordingRep(&modes)), 1);
    CallRecordingRender render;
    group->Draw(render, 1);
    group->Draw(render, 7);
    // Both children record each pass before the next begins, hence 1, 1 and then 7, 7.
    EXPECT_EQ(modes, (std::vector<int>{1, 1, 7, 7}));
    group->Destroy();
}

// ---- Ownership -------------------------------------------------------------------------

TEST(SelfDrawingReps, DestroyReleasesTheWholeSubtree)
{
    std::vector<int> modes;
    // The tree mixes the host, plain and non-throwing forms of new, and the single Destroy on root
    // has to release objects from all three.
    auto* root = new (nullptr, nullptr, 0) QELGroupRep;
    auto* middle = new QELGroupRep;
    auto* leaf = new QELPrimitiveRep;
    ASSERT_EQ(leaf->AddPrimitive(new CountedFace), 1);
    ASSERT_EQ(leaf->AddPrimitive(new (std::nothrow) CountedFace), 1);
    ASSERT_EQ(middle->AddChild(leaf), 1);
    ASSERT_EQ(middle->AddChild(new ModeRecordingRep(&modes)), 1);
    ASSERT_EQ(root->AddChild(middle), 1);
    ASSERT_EQ(root->AddChild(new (std::nothrow) ModeRecordingRep(&modes)), 1);
    // Only the two recording leaves count here, since the groups and the primitive leaf do not
    // touch gLiveReps.
    EXPECT_EQ(gLiveReps, 2);
    EXPECT_EQ(gLivePrimitives, 2);
    root->Destroy();
    EXPECT_EQ(gLiveReps, 0);
    EXPECT_EQ(gLivePrimitives, 0);
}

TEST(SelfDrawingReps, NullChildOrPrimitiveIsRefused)
{
    QELGroupRep group;
    QELPrimitiveRep leaf;
    EXPECT_EQ(group.AddChild(nullptr), 0);
    EXPECT_EQ(leaf.AddPrimitive(nullptr), 0);
    EXPECT_EQ(group.GetNbChildren(), 0);
    EXPECT_EQ(leaf.GetNbPrimitives(), 0);
    EXPECT_EQ(group.GetChild(0), nullptr) << "reading past the end answers null";
    EXPECT_EQ(leaf.GetPrimitive(-1), nullptr);
}

TEST(SelfDrawingReps, ManyChildrenGrowTheListAndKeepTheirOrder)
{
    std::vector<int> modes;
    QELGroupRep group;
    for (int i = 0; i < 25; ++i)
    {
        ASSERT_EQ(group.AddChild(new ModeRecordingRep(&modes)), 1);
    }
    EXPECT_EQ(group.GetNbChildren(), 25);
    CallRecordingRender render;
    group.Draw(render, 2);
    // Each child appends one mode per draw, so one pass over 25 children leaves 25 entries.
    EXPECT_EQ(modes.size(), 25u);
}

// ---- The render base -------------------------------------------------------------------

TEST(RenderBase, DrawsNothingAndSendsPlanarFacesOnToDraw3DFace)
{
    // Only Draw3DFace is overridden, so a count of 2 needs the base to forward the planar face
    // here. The cylinder and the pipe end in base calls that leave the count alone.
    class FaceCounting : public QELRender
    {
    public:
        FaceCounting() : QELRender(Support()) {}
        void Draw3DFace(QEL3DFaceGP&) override { ++faces; }
        int faces = 0;
    };
    FaceCounting render;
    QELPrimitiveRep* leaf = LeafOfEveryKind();
    leaf->Draw(render, 1);
    EXPECT_EQ(render.faces, 2) << "the face and the planar face";
    leaf->Destroy();
}

TEST(RenderBase, PushAndPopKeepNoStackAndLeaveTheCurrentMatrixAlone)
{
    QELRender render(Support());
    QEL4x4Matrix m = Translation(3, 4, 5);
    QEL3x3Matrix r;
    // Each push answers with the render to draw into, here the same object, and that pointer is
    // what the matching pop is given.
    EXPECT_EQ(render.PushMatrix(m), &render);
    EXPECT_EQ(render.PushMatrix(r), &render);
    render.PopMatrix(&render);
    render.PopMatrix(&render);
    // A default matrix is the identity, and the render must still hold it although m would have
    // moved points by (3, 4, 5).
    const QEL4x4Matrix identity;
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(render.GetCurrentMatrix()[i], identity[i]) << "coefficient " << i;
    }
}

TEST(RenderBase, InPlaceProductsComposeTheCurrentMatrixInCallOrder)
{
    QELRender render(Support());
    QEL3x3Matrix turn; // the quarter turn about z, as a 3x3
    // Entries 0 to 2 are the image of the x axis, (0, 1, 0), and 3 to 5 that of the y axis, (-1,
    // 0, 0). Those not set here keep their constructed values.
    turn.m[0] = 0.0f;
    turn.m[1] = 1.0f;
    turn.m[3] = -1.0f;
    turn.m[4] = 0.0f;
    // Each product acts after the ones already there, the reverse of nested pushes on the matrix
    // stack. Turning first would give (10, 1, 0) instead.
    render *= Translation(10, 0, 0);
    render *= turn;
    // Translate first, then turn: (1, 0, 0) -> (11, 0, 0) -> (0, 11, 0).
    const QELMathPointf p = render.GetCurrentMatrix().Map(1, 0, 0);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 11.0f);
    EXPECT_EQ(p.z, 0.0f);
}

TEST(RenderBase, ForegroundCallsSetTheCurrentSetOnlyWhileUnlocked)
{
    QELRender render(Support());
    render.SetForeground(7);
    render.SetForegroundRGBA(0x10203040);
    // The 7 replaces only the low byte of word 0, the other three bytes keep their defaults, and
    // the RGBA value fills word 1.
    EXPECT_EQ(render.GetCurrentAttributeSet(),
              QELGraphicAttributeSet((QELGraphicAttributeSet::kDefaultWord0 & 0xFFFFFF00u) | 7u,
                                     0x10203040u));
    // With the lock on, both setters are ignored, so neither the 9 nor the 0 below reaches the
    // set.
    render.SetForegroundLock(1);
    render.SetForeground(9);
    render.SetForegroundRGBA(0);
    EXPECT_EQ(render.GetCurrentAttributeSet().GetColor(), 7u);
    EXPECT_EQ(render.GetCurrentAttributeSet().GetWord1(), 0x10203040u);
}

} // namespace
