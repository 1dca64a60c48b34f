// An allow-list, so that a call nobody thought of is refused. Threads (the CAD
// module's mesher) are let through clone with CLONE_THREAD only; clone3, whose
// flags the filter cannot see, answers ENOSYS so that the C library falls back
// to clone. Files open read-only; writes go to the hand-over and standard
// error alone. The address sanitizer's runtime needs the memory, signal and
// /proc calls listed here too.
#include "read/ReaderFilter.h"

#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{

const int kAllowed[] = {SCMP_SYS(read),
                        SCMP_SYS(pread64),
                        SCMP_SYS(readv),
                        SCMP_SYS(preadv),
                        SCMP_SYS(lseek),
                        SCMP_SYS(close),
                        SCMP_SYS(fstat),
                        SCMP_SYS(newfstatat),
                        SCMP_SYS(stat),
                        SCMP_SYS(lstat),
                        SCMP_SYS(statx),
                        SCMP_SYS(getdents64),
                        SCMP_SYS(readlink),
                        SCMP_SYS(readlinkat),
                        SCMP_SYS(access),
                        SCMP_SYS(faccessat),
                        SCMP_SYS(faccessat2),
                        SCMP_SYS(getcwd),
                        SCMP_SYS(fcntl),
                        SCMP_SYS(dup),
                        SCMP_SYS(ioctl),
                        SCMP_SYS(poll),
                        SCMP_SYS(ppoll),
                        SCMP_SYS(mmap),
                        SCMP_SYS(munmap),
                        SCMP_SYS(mremap),
                        SCMP_SYS(mprotect),
                        SCMP_SYS(madvise),
                        SCMP_SYS(brk),
                        SCMP_SYS(mlock),
                        SCMP_SYS(munlock),
                        SCMP_SYS(membarrier),
                        SCMP_SYS(futex),
                        SCMP_SYS(set_robust_list),
                        SCMP_SYS(get_robust_list),
                        SCMP_SYS(set_tid_address),
                        SCMP_SYS(rseq),
                        SCMP_SYS(sched_yield),
                        SCMP_SYS(sched_getaffinity),
                        SCMP_SYS(sched_setaffinity),
                        SCMP_SYS(sched_getparam),
                        SCMP_SYS(sched_getscheduler),
                        SCMP_SYS(getpriority),
                        SCMP_SYS(nanosleep),
                        SCMP_SYS(clock_nanosleep),
                        SCMP_SYS(clock_gettime),
                        SCMP_SYS(clock_getres),
                        SCMP_SYS(gettimeofday),
                        SCMP_SYS(time),
                        SCMP_SYS(getrandom),
                        SCMP_SYS(pause),
                        SCMP_SYS(rt_sigaction),
                        SCMP_SYS(rt_sigprocmask),
                        SCMP_SYS(rt_sigreturn),
                        SCMP_SYS(sigaltstack),
                        SCMP_SYS(rt_sigtimedwait),
                        SCMP_SYS(getpid),
                        SCMP_SYS(gettid),
                        SCMP_SYS(getppid),
                        SCMP_SYS(getuid),
                        SCMP_SYS(geteuid),
                        SCMP_SYS(getgid),
                        SCMP_SYS(getegid),
                        SCMP_SYS(getrlimit),
                        SCMP_SYS(prlimit64),
                        SCMP_SYS(getrusage),
                        SCMP_SYS(uname),
                        SCMP_SYS(sysinfo),
                        SCMP_SYS(exit),
                        SCMP_SYS(exit_group),
                        SCMP_SYS(tgkill),
                        SCMP_SYS(tkill),
                        SCMP_SYS(ftruncate),
                        SCMP_SYS(fsync),
                        SCMP_SYS(fdatasync),
                        SCMP_SYS(pipe2),
                        SCMP_SYS(times),
                        SCMP_SYS(sched_get_priority_max),
                        SCMP_SYS(sched_get_priority_min),
                        SCMP_SYS(getitimer),
                        SCMP_SYS(setitimer)};

bool Allow(scmp_filter_ctx filter, int call, std::initializer_list<scmp_arg_cmp> args = {})
{
    return seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, static_cast<unsigned>(args.size()),
                                  args.begin()) == 0;
}

bool AddRules(scmp_filter_ctx filter, int wireFd, int sceneFd)
{
    bool ok = true;
    for (const int call : kAllowed)
    {
        ok = ok && Allow(filter, call);
    }
    // Writes only to the hand-over, standard output (/dev/null in the child: the CAD
    // module's messages) and standard error (progress, a sanitizer's report).
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer probes memory by writing it into a pipe of its own,
    // on a descriptor not known here: its builds let writes go to any descriptor.
    ok = ok && Allow(filter, SCMP_SYS(write));
#endif
    for (const int fd : {1, 2, wireFd, sceneFd})
    {
        const auto target = static_cast<scmp_datum_t>(fd);
        ok = ok && Allow(filter, SCMP_SYS(write), {SCMP_A0(SCMP_CMP_EQ, target)}) &&
             Allow(filter, SCMP_SYS(writev), {SCMP_A0(SCMP_CMP_EQ, target)}) &&
             Allow(filter, SCMP_SYS(pwrite64), {SCMP_A0(SCMP_CMP_EQ, target)});
    }
    // Files open for reading only, never made.
    const scmp_datum_t writing = O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND;
    ok = ok && Allow(filter, SCMP_SYS(openat), {SCMP_A2(SCMP_CMP_MASKED_EQ, writing, O_RDONLY)});
    ok = ok && Allow(filter, SCMP_SYS(open), {SCMP_A1(SCMP_CMP_MASKED_EQ, writing, O_RDONLY)});
    // Threads of this process, never a new process.
    ok = ok &&
         Allow(filter, SCMP_SYS(clone), {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)});
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    // The CAD module asks for a socket (the host's name) and carries on without one.
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(socket), 0) == 0;
    // Names for threads, and the sanitizers' dumpable queries.
    for (const scmp_datum_t option : {PR_SET_NAME, PR_GET_NAME, PR_GET_DUMPABLE, PR_SET_VMA})
    {
        ok = ok && Allow(filter, SCMP_SYS(prctl), {SCMP_A0(SCMP_CMP_EQ, option)});
    }
    return ok;
}

} // namespace

bool ConfineReader(int wireFd, int sceneFd)
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    {
        return false;
    }
    const scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (filter == nullptr)
    {
        // Either memory ran out or the kernel refuses to kill the process for a call (the
        // library asks it, and a filter already in place may answer for it).
        const scmp_filter_ctx plain = seccomp_init(SCMP_ACT_ALLOW);
        errno = plain == nullptr ? ENOMEM : EINVAL;
        if (plain != nullptr)
        {
            seccomp_release(plain);
        }
        return false;
    }
    const bool built = AddRules(filter, wireFd, sceneFd);
    const int loaded = built ? seccomp_load(filter) : -EINVAL;
    seccomp_release(filter);
    if (loaded != 0)
    {
        errno = -loaded;
        return false;
    }
    return true;
}
