// Asks the kernel for large pages under a big block that is about to be
// filled: a scene of hundreds of megabytes is otherwise paid for mostly in
// page faults, one per 4 KiB, each time it is copied (the reader's hand-over
// copies it twice). Advice only: nothing changes where it is refused.
#pragma once

#include <cstddef>
#include <vector>

void AdviseLargePages(void* block, std::size_t bytes);

// Reserves `count` elements and advises large pages under them.
template <class T> void ReserveLarge(std::vector<T>& values, std::size_t count)
{
    values.reserve(count);
    AdviseLargePages(values.data(), count * sizeof(T));
}
