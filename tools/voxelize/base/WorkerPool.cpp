// The pool's threads are detached and the pool is never freed: they sleep through the
// process's exit instead of being joined by a static destructor that a worker's own
// exit (a failure reported from an item) could reach.
#include "base/WorkerPool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace
{

class Pool
{
public:
    bool Run(unsigned int helpers, WorkerPool::Task task, const void* context)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        if (_busy)
        {
            return false;
        }
        _busy = true;
        Grow(helpers);
        _task = task;
        _context = context;
        _open = std::min(helpers, _threads);
        _open == _threads ? _wake.notify_all() : NotifyOpen();
        lock.unlock();
        task(context);
        lock.lock();
        // Helpers that wake from now on find no place; the ones inside are waited for.
        _open = 0;
        _done.wait(lock, [this] { return _active == 0; });
        _busy = false;
        return true;
    }

    const pid_t owner = ::getpid();

private:
    void NotifyOpen()
    {
        for (unsigned int i = 0; i < _open; ++i)
        {
            _wake.notify_one();
        }
    }

    // A thread that cannot be started leaves the step to the ones there are.
    void Grow(unsigned int helpers)
    {
        try
        {
            for (; _threads < helpers; ++_threads)
            {
                std::thread([this] { Serve(); }).detach();
            }
        }
        catch (const std::system_error&)
        {
        }
        catch (const std::bad_alloc&)
        {
        }
    }

    void Serve()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        for (;;)
        {
            _wake.wait(lock, [this] { return _open > 0; });
            --_open;
            ++_active;
            const WorkerPool::Task task = _task;
            const void* const context = _context;
            lock.unlock();
            task(context);
            lock.lock();
            if (--_active == 0)
            {
                _done.notify_one();
            }
        }
    }

    std::mutex _mutex;
    std::condition_variable _wake; // a step has places
    std::condition_variable _done; // the last helper left a step
    unsigned int _threads = 0;
    unsigned int _open = 0;   // places left in the step
    unsigned int _active = 0; // helpers inside the step
    bool _busy = false;
    WorkerPool::Task _task = nullptr;
    const void* _context = nullptr;
};

Pool* ThePool()
{
    static Pool* const pool = new (std::nothrow) Pool();
    return pool;
}

} // namespace

bool WorkerPool::Run(unsigned int helpers, Task task, const void* context)
{
    Pool* const pool = ThePool();
    // A forked child has the pool's memory but none of its threads, and maybe a lock
    // some parent thread held.
    return pool != nullptr && pool->owner == ::getpid() && pool->Run(helpers, task, context);
}
