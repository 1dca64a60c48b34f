// Tests of the representation base: the host's allocation operator gives
// memory or null and never throws, and Destroy releases what it gave.
#include "QELRep.h"

#include <gtest/gtest.h>

#include <cstdint>

// Under the address sanitizer an impossible request would otherwise abort
// the process instead of returning null as the non-throwing forms must.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace
{
int gDestroyed = 0;

class CountedRep : public QELRep
{
public:
    explicit CountedRep(int payload) : _payload(payload) {}
    ~CountedRep() override { ++gDestroyed; }
    int Payload() const { return _payload; }

private:
    int _payload;
};

TEST(QELRep, HostAllocationGivesAConstructedObjectThatDestroyReleases)
{
    gDestroyed = 0;
    CountedRep* rep = new (nullptr, nullptr, 0) CountedRep(41);
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->Payload(), 41);
    EXPECT_EQ(rep->GetGraphicAttributeSet(), QELGraphicAttributeSet())
        << "a new representation holds the default attribute set";

    QELGraphicAttributeSet set;
    set.SetColor(7);
    rep->SetGraphicAttributeSet(set);
    EXPECT_EQ(rep->GetGraphicAttributeSet().GetColor(), 7u);

    static_cast<QELRep*>(rep)->Destroy();
    EXPECT_EQ(gDestroyed, 1) << "Destroy must run the most derived destructor";
}

TEST(QELRep, EveryAllocationFormGivesNullForAnImpossibleSize)
{
    const std::size_t impossible = SIZE_MAX / 2;
    EXPECT_EQ(QELRep::operator new(impossible, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(QELRep::operator new(impossible, std::nothrow), nullptr);
    EXPECT_EQ(QELRep::operator new(impossible), nullptr);
}

TEST(QELRep, EveryAllocationFormPairsWithDestroy)
{
    gDestroyed = 0;
    QELRep* reps[] = {new (nullptr, nullptr, 0) CountedRep(1), new (std::nothrow) CountedRep(2),
                      new CountedRep(3)};
    for (QELRep* rep : reps)
    {
        ASSERT_NE(rep, nullptr);
        rep->Destroy();
    }
    EXPECT_EQ(gDestroyed, 3);
}
} // namespace
