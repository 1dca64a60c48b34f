// An LD_PRELOAD library that makes one allocation of a whole process fail:
// with QELVIZ_FAIL_ALLOCATION=k the k-th call to malloc, calloc, realloc or
// an aligned allocator made while main runs returns null (operator new then
// throws std::bad_alloc); QELVIZ_FAIL_LATER=1 fails every later one as well.
// QELVIZ_ALLOCATION_REPORT=FILE receives the count when main returns, which
// sizes a sweep over k; QELVIZ_FAIL_TRAP=1 raises SIGTRAP at the failing
// call, for a debugger's backtrace. QELVIZ_SIGNAL_ALLOCATION=k raises SIGTERM
// at the k-th allocation instead of failing it, and QELVIZ_SIGNAL_RENAME=n as
// the n-th rename begins: an interruption at a chosen moment; QELVIZ_FAIL_RENAME=n makes
// the n-th rename fail (EPERM), as one over a file that cannot be replaced does.
// The programs the process starts (the model reader) carry the shim on in their
// environment and count on in the same count, in a memory file the first process makes
// and names to them in QELVIZ_SHIM_SHARED (/proc/<pid>/fd/<n>, opened before their main).
// QELVIZ_FAIL_CHILD_ALLOCATION=k counts each such program's allocations afresh and fails
// its k-th (0: none), the first process then failing only its own; the report then adds
// the most any of them made. Counting starts at main, found by wrapping
// __libc_start_main, so the loader and static constructors are left alone.
// The real allocators come from dlsym(RTLD_NEXT) (glibc's, or a sanitizer's
// when one is loaded); dlsym's own early calloc is served from a static pool.
// operator new is replaced too, since a sanitizer's runtime serves it without
// malloc; the C library's allocations made inside it are not counted again.
#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

// The build hides symbols by default; these must replace the C library's.
#define QELVIZ_SHIM_EXPORT __attribute__((visibility("default")))

namespace
{

using MallocFn = void* (*)(std::size_t);
using CallocFn = void* (*)(std::size_t, std::size_t);
using ReallocFn = void* (*)(void*, std::size_t);
using FreeFn = void (*)(void*);
using PosixMemalignFn = int (*)(void**, std::size_t, std::size_t);
using AlignedFn = void* (*)(std::size_t, std::size_t);
using MainFn = int (*)(int, char**, char**);
using StartMainFn = int (*)(MainFn, int, char**, void (*)(), void (*)(), void (*)(), void*);

MallocFn g_malloc = nullptr;
CallocFn g_calloc = nullptr;
ReallocFn g_realloc = nullptr;
FreeFn g_free = nullptr;
PosixMemalignFn g_posixMemalign = nullptr;
AlignedFn g_alignedAlloc = nullptr;
AlignedFn g_memalign = nullptr;
MainFn g_main = nullptr;

std::atomic<bool> g_armed{false};
std::atomic<long> g_ownCount{0};
std::atomic<long>* g_count = &g_ownCount; // the shared one where programs count on
long g_failAt = 0;
bool g_failLater = false;
bool g_trap = false;
long g_signalAt = 0;
long g_signalAtRename = 0;
long g_failAtRename = 0;
std::atomic<long> g_renames{0};
bool g_childMode = false;
bool g_inChild = false;

// What the first process and the programs it starts share.
struct SharedCounts
{
    std::atomic<long> count;
    std::atomic<long> childMost;
};
SharedCounts* g_shared = nullptr;

alignas(64) unsigned char g_pool[16384];
std::size_t g_poolUsed = 0;
bool g_resolving = false;

bool InPool(const void* p)
{
    return p >= static_cast<const void*>(g_pool) &&
           p < static_cast<const void*>(g_pool + sizeof g_pool);
}

void* FromPool(std::size_t size)
{
    const std::size_t rounded = (size + 63) & ~std::size_t(63);
    if (g_poolUsed + rounded > sizeof g_pool)
    {
        return nullptr;
    }
    void* p = g_pool + g_poolUsed;
    g_poolUsed += rounded;
    return p;
}

void Resolve()
{
    if (g_malloc != nullptr || g_resolving)
    {
        return;
    }
    g_resolving = true;
    g_calloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
    g_malloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
    g_realloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
    g_free = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
    g_posixMemalign = reinterpret_cast<PosixMemalignFn>(dlsym(RTLD_NEXT, "posix_memalign"));
    g_alignedAlloc = reinterpret_cast<AlignedFn>(dlsym(RTLD_NEXT, "aligned_alloc"));
    g_memalign = reinterpret_cast<AlignedFn>(dlsym(RTLD_NEXT, "memalign"));
    g_resolving = false;
}

thread_local bool g_insideNew = false;

bool ShouldFail()
{
    if (!g_armed.load(std::memory_order_relaxed) || g_insideNew)
    {
        return false;
    }
    const long n = g_count->fetch_add(1, std::memory_order_relaxed) + 1;
    if (g_inChild && g_childMode)
    {
        std::atomic<long>& childMost = g_shared->childMost;
        long most = childMost.load(std::memory_order_relaxed);
        while (n > most && !childMost.compare_exchange_weak(most, n))
        {
        }
    }
    if (n == g_signalAt)
    {
        ::raise(SIGTERM);
    }
    const bool fail = g_failAt > 0 && (n == g_failAt || (g_failLater && n > g_failAt));
    if (fail && g_trap && n == g_failAt)
    {
        ::raise(SIGTRAP);
    }
    return fail;
}

void Report()
{
    const char* path = std::getenv("QELVIZ_ALLOCATION_REPORT");
    if (path == nullptr || g_inChild)
    {
        return;
    }
    char text[64];
    const int length = g_childMode ? std::snprintf(text, sizeof text, "%ld %ld\n", g_count->load(),
                                                   g_shared->childMost.load())
                                   : std::snprintf(text, sizeof text, "%ld\n", g_count->load());
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0)
    {
        static_cast<void>(::write(fd, text, static_cast<std::size_t>(length)));
        ::close(fd);
    }
}

// The first process makes the shared counts and names them in the environment, above the
// standard descriptors so that none of them is taken; a program it started opens them.
void ShareCounts()
{
    const char* named = std::getenv("QELVIZ_SHIM_SHARED");
    g_inChild = named != nullptr;
    int fd = -1;
    if (g_inChild)
    {
        fd = ::open(named, O_RDWR | O_CLOEXEC);
    }
    else
    {
        const int made = ::memfd_create("qelviz-shim", MFD_CLOEXEC);
        fd = made >= 0 && ::ftruncate(made, sizeof(SharedCounts)) == 0
                 ? ::fcntl(made, F_DUPFD_CLOEXEC, 10)
                 : -1;
        if (made >= 0)
        {
            ::close(made);
        }
    }
    void* page =
        fd >= 0 ? ::mmap(nullptr, sizeof(SharedCounts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                : MAP_FAILED;
    if (page == MAP_FAILED)
    {
        std::fprintf(stderr, "failing allocation shim: no shared counts\n");
        std::abort();
    }
    g_shared = static_cast<SharedCounts*>(page); // zero-filled: both counts 0
    if (g_inChild)
    {
        ::close(fd);
        return;
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/fd/%d", static_cast<int>(::getpid()), fd);
    ::setenv("QELVIZ_SHIM_SHARED", path, 1);
}

// A program started by the first process: its own count and k where asked, else the
// shared count.
void StartChildMode()
{
    ShareCounts();
    const char* childFailAt = std::getenv("QELVIZ_FAIL_CHILD_ALLOCATION");
    g_childMode = childFailAt != nullptr;
    if (!g_childMode)
    {
        g_count = &g_shared->count;
    }
    else if (g_inChild)
    {
        g_failAt = std::strtol(childFailAt, nullptr, 10);
        g_signalAt = 0;
    }
}

int CountingMain(int argc, char** argv, char** envp)
{
    const char* failAt = std::getenv("QELVIZ_FAIL_ALLOCATION");
    const char* later = std::getenv("QELVIZ_FAIL_LATER");
    g_failAt = failAt != nullptr ? std::strtol(failAt, nullptr, 10) : 0;
    g_failLater = later != nullptr && later[0] == '1';
    const char* trap = std::getenv("QELVIZ_FAIL_TRAP");
    g_trap = trap != nullptr && trap[0] == '1';
    const char* signalAt = std::getenv("QELVIZ_SIGNAL_ALLOCATION");
    g_signalAt = signalAt != nullptr ? std::strtol(signalAt, nullptr, 10) : 0;
    StartChildMode();
    const char* signalAtRename = std::getenv("QELVIZ_SIGNAL_RENAME");
    g_signalAtRename = signalAtRename != nullptr ? std::strtol(signalAtRename, nullptr, 10) : 0;
    const char* failAtRename = std::getenv("QELVIZ_FAIL_RENAME");
    g_failAtRename = failAtRename != nullptr ? std::strtol(failAtRename, nullptr, 10) : 0;
    g_armed = true;
    const int status = g_main(argc, argv, envp);
    g_armed = false;
    Report();
    return status;
}

} // namespace

extern "C"
{

    QELVIZ_SHIM_EXPORT void* malloc(std::size_t size)
    {
        Resolve();
        if (g_malloc == nullptr)
        {
            return FromPool(size);
        }
        if (ShouldFail())
        {
            errno = ENOMEM;
            return nullptr;
        }
        return g_malloc(size);
    }

    QELVIZ_SHIM_EXPORT void* calloc(std::size_t count, std::size_t size)
    {
        Resolve();
        if (g_calloc == nullptr)
        { // dlsym asking for memory while it resolves the allocators; the pool is zeroed
            return count != 0 && size > sizeof g_pool / count ? nullptr : FromPool(count * size);
        }
        if (ShouldFail())
        {
            errno = ENOMEM;
            return nullptr;
        }
        return g_calloc(count, size);
    }

    QELVIZ_SHIM_EXPORT void* realloc(void* pointer, std::size_t size)
    {
        Resolve();
        if (ShouldFail())
        {
            errno = ENOMEM;
            return nullptr;
        }
        if (InPool(pointer))
        {
            void* moved = g_malloc(size);
            if (moved != nullptr)
            {
                const std::size_t held = static_cast<std::size_t>(
                    g_pool + sizeof g_pool - static_cast<unsigned char*>(pointer));
                std::memcpy(moved, pointer, size < held ? size : held);
            }
            return moved;
        }
        return g_realloc(pointer, size);
    }

    QELVIZ_SHIM_EXPORT void free(void* pointer)
    {
        if (pointer == nullptr || InPool(pointer))
        {
            return;
        }
        Resolve();
        g_free(pointer);
    }

    QELVIZ_SHIM_EXPORT int posix_memalign(void** out, std::size_t alignment, std::size_t size)
    {
        Resolve();
        if (ShouldFail())
        {
            return ENOMEM;
        }
        return g_posixMemalign(out, alignment, size);
    }

    QELVIZ_SHIM_EXPORT void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        Resolve();
        if (ShouldFail())
        {
            errno = ENOMEM;
            return nullptr;
        }
        return g_alignedAlloc(alignment, size);
    }

    QELVIZ_SHIM_EXPORT void* memalign(std::size_t alignment, std::size_t size)
    {
        Resolve();
        if (ShouldFail())
        {
            errno = ENOMEM;
            return nullptr;
        }
        return g_memalign(alignment, size);
    }

    QELVIZ_SHIM_EXPORT int rename(const char* from, const char* to)
    {
        using RenameFn = int (*)(const char*, const char*);
        static const auto next = reinterpret_cast<RenameFn>(dlsym(RTLD_NEXT, "rename"));
        const long n = g_armed ? g_renames.fetch_add(1) + 1 : 0;
        if (n != 0 && n == g_signalAtRename)
        {
            ::raise(SIGTERM);
        }
        if (n != 0 && n == g_failAtRename)
        {
            errno = EPERM;
            return -1;
        }
        return next(from, to);
    }

    // The address sanitizer starts each thread by asking for its attributes, which
    // allocate; failing them stops the sanitizer itself, not the tool, so they are not
    // counted.
    QELVIZ_SHIM_EXPORT int pthread_getattr_np(pthread_t thread, pthread_attr_t* attributes)
    {
        using AttrFn = int (*)(pthread_t, pthread_attr_t*);
        static const auto next = reinterpret_cast<AttrFn>(dlsym(RTLD_NEXT, "pthread_getattr_np"));
        const bool outer = g_insideNew;
        g_insideNew = true;
        const int result = next(thread, attributes);
        g_insideNew = outer;
        return result;
    }

    QELVIZ_SHIM_EXPORT int __libc_start_main(MainFn main, int argc, char** argv, void (*init)(),
                                             void (*fini)(), void (*rtldFini)(), void* stackEnd)
    {
        const auto real = reinterpret_cast<StartMainFn>(dlsym(RTLD_NEXT, "__libc_start_main"));
        g_main = main;
        return real(CountingMain, argc, argv, init, fini, rtldFini, stackEnd);
    }

} // extern "C"

namespace
{

// Resolves one of the next library's operator new forms, once.
template <class Fn> Fn NextNew(Fn& slot, const char* name)
{
    if (slot == nullptr)
    {
        slot = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    }
    return slot;
}

using NewFn = void* (*)(std::size_t);
using NewNothrowFn = void* (*)(std::size_t, const std::nothrow_t&);
using NewAlignedFn = void* (*)(std::size_t, std::align_val_t);
using NewAlignedNothrowFn = void* (*)(std::size_t, std::align_val_t, const std::nothrow_t&);

struct InsideNew
{
    InsideNew() { g_insideNew = true; }
    ~InsideNew() { g_insideNew = false; }
    InsideNew(const InsideNew&) = delete;
    InsideNew& operator=(const InsideNew&) = delete;
};

template <class Fn, class... Args> void* Throwing(Fn& slot, const char* name, Args... args)
{
    if (ShouldFail())
    {
        throw std::bad_alloc();
    }
    const InsideNew inside;
    return NextNew(slot, name)(args...);
}

template <class Fn, class... Args> void* Nothrow(Fn& slot, const char* name, Args... args)
{
    if (ShouldFail())
    {
        return nullptr;
    }
    const InsideNew inside;
    return NextNew(slot, name)(args...);
}

NewFn g_new = nullptr;
NewFn g_newArray = nullptr;
NewNothrowFn g_newNothrow = nullptr;
NewNothrowFn g_newArrayNothrow = nullptr;
NewAlignedFn g_newAligned = nullptr;
NewAlignedFn g_newArrayAligned = nullptr;
NewAlignedNothrowFn g_newAlignedNothrow = nullptr;
NewAlignedNothrowFn g_newArrayAlignedNothrow = nullptr;

} // namespace

QELVIZ_SHIM_EXPORT void* operator new(std::size_t size)
{
    return Throwing(g_new, "_Znwm", size);
}

QELVIZ_SHIM_EXPORT void* operator new[](std::size_t size)
{
    return Throwing(g_newArray, "_Znam", size);
}

QELVIZ_SHIM_EXPORT void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept
{
    return Nothrow<NewNothrowFn, std::size_t, const std::nothrow_t&>(
        g_newNothrow, "_ZnwmRKSt9nothrow_t", size, tag);
}

QELVIZ_SHIM_EXPORT void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return Nothrow<NewNothrowFn, std::size_t, const std::nothrow_t&>(
        g_newArrayNothrow, "_ZnamRKSt9nothrow_t", size, tag);
}

QELVIZ_SHIM_EXPORT void* operator new(std::size_t size, std::align_val_t alignment)
{
    return Throwing(g_newAligned, "_ZnwmSt11align_val_t", size, alignment);
}

QELVIZ_SHIM_EXPORT void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return Throwing(g_newArrayAligned, "_ZnamSt11align_val_t", size, alignment);
}

QELVIZ_SHIM_EXPORT void* operator new(std::size_t size, std::align_val_t alignment,
                                      const std::nothrow_t& tag) noexcept
{
    return Nothrow<NewAlignedNothrowFn, std::size_t, std::align_val_t, const std::nothrow_t&>(
        g_newAlignedNothrow, "_ZnwmSt11align_val_tRKSt9nothrow_t", size, alignment, tag);
}

QELVIZ_SHIM_EXPORT void* operator new[](std::size_t size, std::align_val_t alignment,
                                        const std::nothrow_t& tag) noexcept
{
    return Nothrow<NewAlignedNothrowFn, std::size_t, std::align_val_t, const std::nothrow_t&>(
        g_newArrayAlignedNothrow, "_ZnamSt11align_val_tRKSt9nothrow_t", size, alignment, tag);
}
