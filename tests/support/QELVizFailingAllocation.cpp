// Replacement global allocation functions for the test binaries that reach out-of-memory
// paths: every form on malloc and free, the non-throwing ones failing as the armed plan
// says. A request that is refused does not spend the byte budget; one that is granted does,
// even when malloc itself then fails.
#include "QELVizFailingAllocation.h"

#include "QELRep.h"

#include <cstdlib>
#include <new>

namespace
{
// These globals have constant initialisers, so they are ready even when operator new runs during
// another file's static initialisation. The default plan refuses nothing.
AllocationFailurePlan gPlan;
bool gFired = false;
long gLive = 0;

// Deleting null is legal and was never counted, so it must not lower gLive.
void Release(void* memory) noexcept
{
    if (memory != nullptr)
    {
        --gLive;
        std::free(memory);
    }
}

void* AllocateOrFail(std::size_t size) noexcept
{
    // Tests gFired as earlier calls left it, so keepFailing takes hold after the first refusal,
    // whether countdown or budget caused it.
    bool fail = gFired && gPlan.keepFailing;
    if (gPlan.letThrough == 0)
    {
        fail = true;
        // Moving to -1 makes the countdown fire once. With letThrough 2, two calls pass, the third
        // is refused and the fourth passes again unless keepFailing is set.
        gPlan.letThrough = -1;
    }
    else if (gPlan.letThrough > 0)
    {
        --gPlan.letThrough;
    }
    if (size > gPlan.budget)
    {
        fail = true;
    }
    if (fail)
    {
        gFired = true;
        return nullptr;
    }
    // SIZE_MAX means no limit and is left untouched. A budget of 100 grants 60, refuses 50, then
    // still grants 40.
    if (gPlan.budget != SIZE_MAX)
    {
        gPlan.budget -= size;
    }
    // malloc(0) may return null, which callers would take for a failure, so at least one byte is
    // requested.
    void* memory = std::malloc(size == 0 ? 1 : size);
    gLive += memory != nullptr ? 1 : 0;
    return memory;
}

// Without throwingFormsToo the plan is bypassed entirely, so these calls use up neither countdown
// nor budget.
void* AllocateOrAbort(std::size_t size)
{
    if (gPlan.throwingFormsToo)
    {
        void* memory = AllocateOrFail(size);
        if (memory == nullptr)
        {
#if defined(__cpp_exceptions)
            throw std::bad_alloc();
#else
            std::abort(); // a binary without exceptions cannot be handed this plan
#endif
        }
        return memory;
    }
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr)
    {
        std::abort();
    }
    ++gLive;
    return memory;
}

AllocationFailurePlan FailingAt(int ordinal)
{
    AllocationFailurePlan plan;
    // Converts a 1-based ordinal to calls allowed first: 1 becomes 0, so the very next call fails.
    plan.letThrough = ordinal > 0 ? ordinal - 1 : -1;
    return plan;
}
} // namespace

ScopedAllocationFailure::ScopedAllocationFailure(int ordinal)
    : ScopedAllocationFailure(FailingAt(ordinal))
{
}

ScopedAllocationFailure::ScopedAllocationFailure(const AllocationFailurePlan& plan)
{
    gPlan = plan;
    // Cleared on arming, so Fired reports on this plan alone.
    gFired = false;
}

ScopedAllocationFailure::~ScopedAllocationFailure()
{
    gPlan = AllocationFailurePlan();
}

bool ScopedAllocationFailure::Fired() const
{
    return gFired;
}

void* operator new(std::size_t size)
{
    return AllocateOrAbort(size);
}
void* operator new[](std::size_t size)
{
    return AllocateOrAbort(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateOrFail(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateOrFail(size);
}
void operator delete(void* memory) noexcept
{
    Release(memory);
}
void operator delete[](void* memory) noexcept
{
    Release(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    Release(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    Release(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    Release(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    Release(memory);
}

bool AllocationFailuresReachThePlatform()
{
    ScopedAllocationFailure failure(1);
    // The plan fires only if this request ends up in AllocateOrFail.
    void* memory = QELRep::operator new(16, std::nothrow);
    const bool fired = failure.Fired();
    QELRep::operator delete(memory);
    return fired;
}

long LiveAllocations()
{
    return gLive;
}
