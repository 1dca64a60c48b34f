// ParallelFor: the tool's one way to spread work over its own threads. Items
// [0, count) are handed out in order from a shared counter to up to `workers`
// threads, the caller's among them, so uneven items balance themselves. The threads
// are the shared pool's; a step inside a step starts threads of its own. Nothing
// leaves a worker but its items' results: an exception there would end the
// process, so running out of memory fails the items instead.
#pragma once

#include "base/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

// False when an item failed or memory ran out. A thread that cannot be started
// (no memory for it, no thread left) leaves its share to the others.
template <typename Body>
[[nodiscard]] bool ParallelFor(std::size_t count, unsigned int workers, Body body)
{
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&]()
    {
        try
        {
            for (std::size_t i = next++; i < count && !failed; i = next++)
            {
                if (!body(i))
                {
                    failed = true;
                }
            }
        }
        catch (const std::bad_alloc&)
        {
            failed = true;
        }
    };
    const std::size_t threadCount = std::max<std::size_t>(1, std::min<std::size_t>(workers, count));
    if (threadCount == 1)
    {
        work();
        return !failed;
    }
    const WorkerPool::Task task = [](const void* context) noexcept
    { (*static_cast<const decltype(work)*>(context))(); };
    if (WorkerPool::Run(static_cast<unsigned int>(threadCount - 1), task, &work))
    {
        return !failed;
    }
    std::vector<std::thread> threads;
    for (std::size_t w = 1; w < threadCount; ++w)
    {
        // emplace_back leaves the vector as it was when the thread cannot start,
        // so every thread already running is still joined below.
        try
        {
            threads.emplace_back(work);
        }
        catch (const std::system_error&)
        {
            break;
        }
        catch (const std::bad_alloc&)
        {
            break;
        }
    }
    work();
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    return !failed;
}
