// A written byte, not madvise(MADV_POPULATE_WRITE): the request holds the address
// space's lock for its whole range, so several threads asking take their turns, while
// faults on writes proceed side by side.
#include "base/Prefault.h"

#include "base/ParallelFor.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace
{

// Below this, starting threads costs more than the faults they share.
constexpr std::size_t kLeastBytes = std::size_t{4} << 20;
// Each thread's share at a time.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

} // namespace

void PrefaultPages(void* data, std::size_t bytes, unsigned int workers)
{
    if (workers < 2 || bytes < kLeastBytes)
    {
        return;
    }
    volatile unsigned char* const bytesAt = static_cast<unsigned char*>(data);
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t chunks = (bytes + kChunkBytes - 1) / kChunkBytes;
    static_cast<void>(ParallelFor(chunks, workers,
                                  [bytesAt, bytes, page](std::size_t i)
                                  {
                                      const std::size_t end =
                                          std::min(bytes, (i + 1) * kChunkBytes);
                                      for (std::size_t at = i * kChunkBytes; at < end; at += page)
                                      {
                                          bytesAt[at] = 0;
                                      }
                                      return true;
                                  }));
}

void CopyOnWorkers(void* to, const void* from, std::size_t bytes, unsigned int workers)
{
    if (workers < 2 || bytes < kLeastBytes)
    {
        std::memcpy(to, from, bytes);
        return;
    }
    unsigned char* const into = static_cast<unsigned char*>(to);
    const unsigned char* const source = static_cast<const unsigned char*>(from);
    static_cast<void>(ParallelFor((bytes + kChunkBytes - 1) / kChunkBytes, workers,
                                  [into, source, bytes](std::size_t i)
                                  {
                                      const std::size_t at = i * kChunkBytes;
                                      std::memcpy(into + at, source + at,
                                                  std::min(kChunkBytes, bytes - at));
                                      return true;
                                  }));
}
