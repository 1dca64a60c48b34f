// Allocation failure on demand for the out-of-memory paths. The test binary
// replaces the global allocation functions (all of them, on malloc and free,
// so the sanitizers still pair every allocation); while armed, the n-th
// non-throwing allocation from now returns null. Throwing forms never fail,
// so the test framework itself is unaffected.
#pragma once

// Arms the failure of the `ordinal`-th (1 = the next) non-throwing allocation
// for the lifetime of the object; disarms on destruction.
class ScopedAllocationFailure
{
public:
    explicit ScopedAllocationFailure(int ordinal);
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
    ~ScopedAllocationFailure();

    // Whether the armed allocation has been refused yet.
    bool Fired() const;
};
