// Replacement global allocation functions for the render tests: every form on
// malloc and free, so new and delete always pair, with a countdown that makes
// one chosen non-throwing allocation return null.
#include "FailingAllocation.h"

#include <cstdlib>
#include <new>

namespace
{

int gCountdown = 0; // 0: disarmed; n: the n-th nothrow allocation from now fails
bool gFired = false;

void* AllocateOrFail(std::size_t size) noexcept
{
    if (gCountdown > 0 && --gCountdown == 0)
    {
        gFired = true;
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrAbort(std::size_t size)
{
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr)
    {
        std::abort();
    }
    return memory;
}

} // namespace

ScopedAllocationFailure::ScopedAllocationFailure(int ordinal)
{
    gCountdown = ordinal;
    gFired = false;
}

ScopedAllocationFailure::~ScopedAllocationFailure()
{
    gCountdown = 0;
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
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
