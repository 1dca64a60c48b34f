// madvise(MADV_HUGEPAGE) on the whole 2 MiB pages inside the block; blocks
// under 4 MiB are left alone, as they gain nothing worth a system call.
#include "LargePages.h"

#include <cstdint>
#include <sys/mman.h>

void AdviseLargePages(void* block, std::size_t bytes)
{
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    if (block == nullptr || bytes < 2 * kLargePage)
    {
        return;
    }
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kLargePage - 1);
    if (end > first)
    {
        static_cast<void>(::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE));
    }
}
