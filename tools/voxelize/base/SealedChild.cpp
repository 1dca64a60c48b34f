// The child writes its message into a memory file the parent made before the fork, then
// only the message's length into its pipe: the message is written once and never
// squeezed through a pipe buffer. The parent waits on the pipe with poll until the child
// closes it or the deadline passes, seals the file so that nobody can change or shrink it
// any more, reads the message from a read-only mapping of it, then reaps the child and
// reads its fate from the wait status. The child's CPU limit (SIGXCPU, then SIGKILL a
// second later) backs the wall-clock deadline up for a parent that cannot keep time; both
// read as "took longer than N s". Core dumps are off: a crash is answered, not kept.
#include "base/SealedChild.h"

#include "base/SpawnPlan.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// A library may start threads while it loads (OpenVDB's logging pool, once the OpenVDB
// module is loaded: a batch with --vdb reads its next model after writing grids). The
// child is a fork of this process without exec, so a lock one of them holds at the fork,
// the allocator's above all while a new thread sets itself up, stays locked in the child
// for ever. Those threads only take locks while they start, then wait: so wait, a second
// at most, until every other thread of the process sleeps (state S in /proc), and fork
// then. Without /proc nothing is waited for.
bool OtherThreadsSleep()
{
    // Nothing here allocates: memory may be short.
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
    {
        return true;
    }
    const long self = static_cast<long>(::syscall(SYS_gettid));
    bool asleep = true;
    while (const dirent* entry = ::readdir(tasks))
    {
        char* end = nullptr;
        const long tid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || tid == self)
        {
            continue;
        }
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%ld/stat", tid);
        char stat[512] = {};
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
        {
            continue; // the thread has just ended
        }
        const ssize_t length = ::read(fd, stat, sizeof stat - 1);
        ::close(fd);
        // The state follows the command name in parentheses, which may hold anything.
        const char* paren = length > 0 ? std::strrchr(stat, ')') : nullptr;
        if (paren != nullptr && paren[1] == ' ' && paren[2] != 'S')
        {
            asleep = false;
            break;
        }
    }
    ::closedir(tasks);
    return asleep;
}

void WaitUntilOtherThreadsSleep()
{
    for (int tries = 0; tries < 100 && !OtherThreadsSleep(); ++tries)
    {
        ::usleep(10000);
    }
}

constexpr int kWireFd = kChildWireFd;
constexpr int kMessageFd = kChildMessageFd;
// Exit statuses of a child that could not send its message.
constexpr int kExitOutOfMemory = 124;
constexpr int kExitFailed = 125;

bool WriteAllBytes(int fd, const std::uint8_t* bytes, std::size_t size)
{
    std::size_t done = 0;
    while (done < size)
    {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void SetLimit(int resource, rlim_t soft, rlim_t hard)
{
    const struct rlimit limit = {soft, hard};
    static_cast<void>(::setrlimit(resource, &limit));
}

// The work sees no standard input or output and no descriptor of ours but the pipe and
// the message file (moved to fixed numbers). Both are first moved above the fixed numbers,
// so that neither move can close the other, wherever they were.
void KeepOnlyOwnDescriptors(int wire, int messageFile, const ChildLimits& limits)
{
    const int wireAbove = ::fcntl(wire, F_DUPFD_CLOEXEC, kMessageFd + 1);
    const int messageAbove = ::fcntl(messageFile, F_DUPFD_CLOEXEC, kMessageFd + 1);
    if (wireAbove < 0 || messageAbove < 0 || ::dup2(wireAbove, kWireFd) < 0 ||
        ::dup2(messageAbove, kMessageFd) < 0)
    {
        ::_exit(120);
    }
    // Without standard error nothing the work prints may add to our one line.
    const int none = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (none >= 0)
    {
        static_cast<void>(::dup2(none, 0));
        static_cast<void>(::dup2(none, 1));
        if (!limits.keepStandardError)
        {
            static_cast<void>(::dup2(none, 2));
        }
    }
    if (::close_range(kMessageFd + 1, ~0U, 0) != 0)
    {
        ::_exit(122);
    }
}

// The parent's handlers clean up the parent's files: none of them is the child's to
// touch. A crash must end the child by its signal, whatever handler a runtime (a
// sanitizer's, an interpreter's) installed in the parent or as the program started.
void RestoreDefaultSignals()
{
    for (const int signal :
         {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
    {
        std::signal(signal, SIG_DFL);
    }
}

void LimitResources(const ChildLimits& limits)
{
    SetLimit(RLIMIT_CORE, 0, 0);
    if (std::isfinite(limits.seconds))
    {
        const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
        const rlim_t cpuSeconds = static_cast<rlim_t>(std::ceil(limits.seconds)) *
                                  static_cast<rlim_t>(cores > 0 ? cores : 1);
        SetLimit(RLIMIT_CPU, cpuSeconds, cpuSeconds + 1);
    }
    const std::uint64_t addressSpace = limits.addressSpaceBytes;
    // The message file is memory that the address-space limit does not count.
    if (addressSpace != 0)
    {
        SetLimit(RLIMIT_FSIZE, addressSpace, addressSpace);
    }
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer reserves terabytes of shadow address space up
    // front, so this limit cannot apply to its builds.
    if (addressSpace != 0)
    {
        SetLimit(RLIMIT_AS, addressSpace, addressSpace);
    }
#endif
}

// The length, once the whole message is in the file, says it is there.
[[noreturn]] void HandOverLength(std::uint64_t written, bool sent)
{
    std::uint8_t length[8];
    for (int i = 0; i < 8; ++i)
    {
        length[i] = static_cast<std::uint8_t>(written >> (8 * i));
    }
    ::_exit(sent && WriteAllBytes(kWireFd, length, sizeof length) ? 0 : kExitFailed);
}

// No exception may leave the work: in a fork it would unwind into the parent's code. A
// message that cannot even be made for lack of memory is told by the exit status alone.
[[noreturn]] void RunWork(const ChildWork& work, const ChildLimits& limits)
{
    LimitResources(limits);
    MessageSink sink(kMessageFd);
    bool sent = false;
    try
    {
        try
        {
            sent = work(sink);
        }
        catch (const std::bad_alloc&)
        {
            ::_exit(kExitOutOfMemory);
        }
    }
    catch (...)
    {
        ::_exit(kExitFailed);
    }
    HandOverLength(sink.Written(), sent);
}

[[noreturn]] void RunChild(const ChildWork& work, const ChildLimits& limits, int wire,
                           int messageFile)
{
    KeepOnlyOwnDescriptors(wire, messageFile, limits);
    RestoreDefaultSignals();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    RunWork(work, limits);
}

// The child's message, held still: sealed, nobody can change a byte of it or shrink the
// file under our mapping (a read past its end would be SIGBUS).
class SealedMessage
{
public:
    SealedMessage() = default;
    SealedMessage(const SealedMessage&) = delete;
    SealedMessage& operator=(const SealedMessage&) = delete;
    ~SealedMessage()
    {
        if (_bytes != nullptr)
        {
            ::munmap(_bytes, _size);
        }
    }

    [[nodiscard]] MessageDamage Map(int fd, std::uint64_t length)
    {
        constexpr int kSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
        static_cast<void>(::fcntl(fd, F_ADD_SEALS, kSeals));
        if ((::fcntl(fd, F_GET_SEALS) & kSeals) != kSeals)
        {
            return MessageDamage::kWritable;
        }
        struct stat info;
        if (::fstat(fd, &info) != 0 || info.st_size <= 0 ||
            static_cast<std::uint64_t>(info.st_size) != length)
        {
            return MessageDamage::kLength;
        }
        void* bytes = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ,
                             MAP_SHARED | MAP_POPULATE, fd, 0);
        if (bytes == MAP_FAILED)
        {
            return MessageDamage::kUnmappable;
        }
        _bytes = bytes;
        _size = static_cast<std::size_t>(length);
        return MessageDamage::kNone;
    }
    const std::uint8_t* Bytes() const { return static_cast<const std::uint8_t*>(_bytes); }
    std::size_t Size() const { return _size; }

private:
    void* _bytes = nullptr;
    std::size_t _size = 0;
};

// The pipe the child's length comes through and the memory file its message is written
// into; -1 for what is not open.
struct Channels
{
    int wire[2] = {-1, -1};
    int messageFile = -1;

    Channels() = default;
    Channels(const Channels&) = delete;
    Channels& operator=(const Channels&) = delete;
    ~Channels()
    {
        for (const int fd : {wire[0], wire[1], messageFile})
        {
            if (fd >= 0)
            {
                ::close(fd);
            }
        }
    }
    static void Close(int& fd)
    {
        ::close(fd);
        fd = -1;
    }
};

// Whether both are open; errno tells why not.
bool OpenChannels(Channels& channels)
{
    if (::pipe2(channels.wire, O_CLOEXEC) != 0)
    {
        return false;
    }
    channels.messageFile = ::memfd_create("voxelize-message", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    return channels.messageFile >= 0;
}

// The child's id, or -1 (errno tells why). The child itself never returns from here.
pid_t StartChild(const ChildWork& work, const ChildLimits& limits, Channels& channels)
{
    std::fflush(nullptr); // nothing buffered may be written twice
    WaitUntilOtherThreadsSleep();
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(channels.wire[0]);
        RunChild(work, limits, channels.wire[1], channels.messageFile);
    }
    if (child > 0)
    {
        Channels::Close(channels.wire[1]);
    }
    return child;
}

// What came through the pipe before it ended or the deadline passed.
struct LengthReceipt
{
    // The message's length, then the end of the pipe; one byte more is room to see a
    // child that sends more than its length.
    std::uint8_t bytes[9] = {};
    std::size_t received = 0;
    bool timedOut = false;

    bool TooLong() const { return received == sizeof bytes; }
    bool Whole() const { return !timedOut && received == 8; }
    std::uint64_t Length() const
    {
        std::uint64_t length = 0;
        for (int i = 0; i < 8; ++i)
        {
            length |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
        }
        return length;
    }
};

LengthReceipt ReceiveLength(int wire, double seconds)
{
    using Clock = std::chrono::steady_clock;
    const bool keepsTime = std::isfinite(seconds);
    const Clock::time_point deadline =
        keepsTime ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(seconds))
                  : Clock::time_point::max();
    LengthReceipt receipt;
    for (;;)
    {
        const auto left =
            keepsTime
                ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                : std::chrono::milliseconds(60000);
        if (left.count() <= 0)
        {
            receipt.timedOut = true;
            break;
        }
        struct pollfd wait = {wire, POLLIN, 0};
        const int ready =
            ::poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
        if (ready <= 0)
        {
            continue; // interrupted, or a minute passed: look at the clock again
        }
        const ssize_t n =
            ::read(wire, receipt.bytes + receipt.received, sizeof receipt.bytes - receipt.received);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            break;
        }
        receipt.received += static_cast<std::size_t>(n);
        if (receipt.TooLong())
        {
            break;
        }
    }
    return receipt;
}

// The pipe ends only once the child has left its address space, so the message is read
// in the memory it gave back. Whether it could be read, or what kept it from that.
MessageDamage ReadMessage(int messageFile, const LengthReceipt& receipt, const MessageReader& read)
{
    if (!receipt.Whole())
    {
        return MessageDamage::kLength;
    }
    SealedMessage message;
    const MessageDamage damage = message.Map(messageFile, receipt.Length());
    if (damage == MessageDamage::kNone)
    {
        read(message.Bytes(), message.Size());
    }
    return damage;
}

int ReapChild(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    return status;
}

// The child's fate, the first of these that holds.
ChildOutcome Fate(const LengthReceipt& receipt, int status, MessageDamage damage)
{
    ChildOutcome outcome;
    outcome.exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (receipt.timedOut || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU))
    {
        outcome.fate = ChildFate::kTimedOut;
    }
    else if (receipt.TooLong())
    {
        outcome.fate = ChildFate::kTooLong;
    }
    else if (WIFSIGNALED(status))
    {
        outcome.fate = ChildFate::kCrashed;
        outcome.code = WTERMSIG(status);
    }
    else if (WIFEXITED(status) && WEXITSTATUS(status) == kExitOutOfMemory)
    {
        outcome.fate = ChildFate::kOutOfMemory;
    }
    else if (!outcome.exitedCleanly)
    {
        outcome.fate = ChildFate::kFailed;
        outcome.code = WEXITSTATUS(status);
    }
    else if (damage != MessageDamage::kNone)
    {
        outcome.fate = ChildFate::kDamaged;
        outcome.damage = damage;
    }
    return outcome;
}

std::string SecondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

} // namespace

bool MessageSink::Put(const std::uint8_t* bytes, std::size_t size)
{
    _written += size;
    return WriteAllBytes(_fd, bytes, size);
}

namespace
{

ChildOutcome CannotStart()
{
    ChildOutcome outcome;
    outcome.fate = ChildFate::kCannotStart;
    outcome.code = errno;
    return outcome;
}

ChildOutcome AwaitChild(pid_t child, Channels& channels, const MessageReader& read,
                        const ChildLimits& limits)
{
    const LengthReceipt receipt = ReceiveLength(channels.wire[0], limits.seconds);
    Channels::Close(channels.wire[0]);
    // An honest child is already leaving when its pipe ends, and the signal changes
    // nothing then; one that closed its pipe and carried on, sent more than its length or
    // overran its time is stopped, not waited for.
    ::kill(child, SIGKILL);
    const MessageDamage damage = ReadMessage(channels.messageFile, receipt, read);
    Channels::Close(channels.messageFile);
    return Fate(receipt, ReapChild(child), damage);
}

} // namespace

ChildOutcome RunSealedChild(const ChildWork& work, const MessageReader& read,
                            const ChildLimits& limits)
{
    Channels channels;
    const pid_t child = OpenChannels(channels) ? StartChild(work, limits, channels) : -1;
    return child < 0 ? CannotStart() : AwaitChild(child, channels, read, limits);
}

ChildOutcome RunSealedProgram(const std::vector<std::string>& argv, const MessageReader& read,
                              const ChildLimits& limits)
{
    Channels channels;
    if (!OpenChannels(channels))
    {
        return CannotStart();
    }
    std::fflush(nullptr); // a child on our standard error comes after what we wrote
    int failure = 0;
    const pid_t child =
        SpawnPlan(argv, limits, channels.wire[1], channels.messageFile).Spawn(failure);
    if (child < 0)
    {
        errno = failure;
        return CannotStart();
    }
    Channels::Close(channels.wire[1]);
    return AwaitChild(child, channels, read, limits);
}

void ServeSealedWork(const ChildWork& work, const ChildLimits& limits, long parent)
{
    // Dies with its parent; a parent gone before this was set is not waited for.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (static_cast<long>(::getppid()) != parent)
    {
        ::_exit(kExitFailed);
    }
    RestoreDefaultSignals();
    RunWork(work, limits);
}

void LeaveOutOfMemory()
{
    ::_exit(kExitOutOfMemory);
}

std::string DescribeChildFate(const ChildOutcome& outcome, const ChildLimits& limits,
                              const std::string& noun)
{
    const std::string damaged = "sent a damaged " + noun + ": ";
    switch (outcome.fate)
    {
    case ChildFate::kSent:
        return "sent its " + noun;
    case ChildFate::kTimedOut:
        return "took longer than " + SecondsText(limits.seconds) + " s";
    case ChildFate::kTooLong:
        return damaged + "more than its length";
    case ChildFate::kCrashed:
        return "crashed (signal " + std::to_string(outcome.code) + ")";
    case ChildFate::kOutOfMemory:
        return limits.addressSpaceBytes == 0
                   ? std::string("ran out of memory")
                   : "ran out of memory (limit " + std::to_string(limits.addressSpaceBytes >> 20) +
                         " MB)";
    case ChildFate::kFailed:
        return "failed (exit status " + std::to_string(outcome.code) + ")";
    case ChildFate::kDamaged:
        switch (outcome.damage)
        {
        case MessageDamage::kWritable:
            return damaged + "its " + noun + " is still open for writing";
        case MessageDamage::kLength:
            return damaged + "its length does not match";
        default:
            return damaged + "it cannot be mapped";
        }
    case ChildFate::kCannotStart:
        return std::strerror(outcome.code);
    }
    return "";
}
