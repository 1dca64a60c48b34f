// Fresh memory costs far more in page faults than in the bytes later written to it,
// and one thread takes those faults one after another. Touching the pages of a large
// array first on several threads, side by side, leaves the fill that follows (a
// vector's resize, a copy) only the writes.
#pragma once

#include <cstddef>

// Writes a zero byte into each page of [data, data + bytes) on up to `workers` threads:
// only for storage whose contents do not matter yet. Small ranges and one worker are
// left to fault as usual.
void PrefaultPages(void* data, std::size_t bytes, unsigned int workers);

// The same for elements [from, to) of a vector's reserved storage, before it grows
// into them.
template <class Vector>
void PrefaultReserved(Vector& vector, std::size_t from, std::size_t to, unsigned int workers)
{
    if (to > from && to <= vector.capacity())
    {
        PrefaultPages(vector.data() + from, (to - from) * sizeof(*vector.data()), workers);
    }
}

// Copies `bytes` from `from` to `to` (apart) in pieces on up to `workers` threads.
void CopyOnWorkers(void* to, const void* from, std::size_t bytes, unsigned int workers);

// A vector resized to `size` elements, its new pages faulted in on the workers first.
template <class Vector>
void ResizePrefaulted(Vector& vector, std::size_t size, unsigned int workers)
{
    vector.reserve(size);
    PrefaultReserved(vector, vector.size(), size, workers);
    vector.resize(size);
}
