// Allocation failure on demand, for the out-of-memory paths. A test binary that compiles
// QELVizFailingAllocation.cpp gets replacement global allocation functions, every form on
// malloc and free, so new and delete always pair and the sanitizers still see each one.
// While a plan is armed, the non-throwing forms fail as it says: at the n-th call, from
// then on too, or once a byte budget is spent. The throwing forms fail only under a plan
// that asks for it (they throw std::bad_alloc then), so the test framework itself is
// otherwise unaffected. LiveAllocations counts what is allocated and not yet freed.
#pragma once

#include <cstddef>
#include <cstdint>

struct AllocationFailurePlan
{
    long letThrough = -1;          // nothrow calls to allow before one fails; -1: none fails
    bool keepFailing = false;      // once one failed, every later nothrow call fails too
    std::size_t budget = SIZE_MAX; // nothrow bytes still to hand out; a larger request fails
    bool throwingFormsToo = false; // the throwing forms count and fail too, with bad_alloc
};

// Arms a plan for the lifetime of the object and disarms on destruction. Plans do not nest.
class ScopedAllocationFailure
{
public:
    // Fails the `ordinal`-th non-throwing allocation from now (1 = the next); none when
    // `ordinal` is not positive.
    explicit ScopedAllocationFailure(int ordinal);
    explicit ScopedAllocationFailure(const AllocationFailurePlan& plan);
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
    ~ScopedAllocationFailure();

    // Whether the plan has refused an allocation yet.
    bool Fired() const;
};

// Whether this binary's replacement allocation functions also serve the platform
// library. They do where all modules share one C++ runtime; where each module links
// its own (the Windows build), failures cannot be injected into the platform, and
// tests of its out-of-memory paths skip themselves.
bool AllocationFailuresReachThePlatform();

// Allocations of every form made and not yet freed, process-wide: equal counts before
// and after a piece of work mean it freed all it took.
long LiveAllocations();
