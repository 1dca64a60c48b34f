// UnsetAllocator: a std::vector allocator whose resize leaves new trivial values unset
// instead of zeroing them, so that the threads that fill a large array are the first to
// touch its pages: they are faulted in on many cores, not on the one that sized it.
#pragma once

#include <memory>
#include <new>
#include <utility>

template <typename T> struct UnsetAllocator : std::allocator<T>
{
    template <typename U> struct rebind
    {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <typename U> UnsetAllocator(const UnsetAllocator<U>& /*other*/) noexcept {}
    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
