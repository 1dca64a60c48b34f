// The child writes its message into a memory file the parent made before the
// fork, then only the message's length into its pipe: the scene is written
// once and never squeezed through a pipe buffer. The parent waits on the pipe
// with poll until the child closes it or the deadline passes, seals the file
// so that nobody can change or shrink it any more, decodes the scene from a
// read-only mapping of it, then reaps the child and reads its fate from the
// wait status. The child's CPU limit (SIGXCPU, then SIGKILL a second later)
// backs the wall-clock deadline up for a parent that cannot keep time; both
// read as "took longer than N s". Core dumps are off: a crash on a hostile
// file is expected and answered, not something to keep.
#include "read/ModelReaderChild.h"

#include "base/MemorySize.h"
#include "base/Progress.h"
#include "read/ReaderFilter.h"
#include "read/SceneWire.h"
#include "scene/SceneData.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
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
    // Nothing here allocates: the model is not read yet and memory may be short.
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

constexpr int kWireFd = 3;
constexpr int kSceneFd = 4;
// Exit statuses of a child that could not send a message.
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

// The message into the scene file, each array in one write.
class FileSink : public SceneWireSink
{
public:
    explicit FileSink(int fd) : _fd(fd) {}
    std::uint64_t written = 0;

    bool Put(const std::uint8_t* bytes, std::size_t size) override
    {
        written += size;
        return WriteAllBytes(_fd, bytes, size);
    }

private:
    int _fd;
};

void SetLimit(int resource, rlim_t soft, rlim_t hard)
{
    const struct rlimit limit = {soft, hard};
    static_cast<void>(::setrlimit(resource, &limit));
}

// What the child is to do: it runs in a fork of this process, so these
// references stay good there.
struct ChildJob
{
    const std::string& path;
    const ModelReadFunction& read;
    const ReaderLimits& limits;
    std::uint64_t memory;
    std::uint64_t addressSpace;
    Progress& progress;
};

// The reader sees no standard input or output and no descriptor of ours
// but the pipe and the scene file (moved to fixed numbers) and standard
// error for progress. Both are first moved above the fixed numbers, so that
// neither move can close the other, wherever they were.
void KeepOnlyOwnDescriptors(int wire, int sceneFile, const Progress& progress)
{
    const int wireAbove = ::fcntl(wire, F_DUPFD_CLOEXEC, kSceneFd + 1);
    const int sceneAbove = ::fcntl(sceneFile, F_DUPFD_CLOEXEC, kSceneFd + 1);
    if (wireAbove < 0 || sceneAbove < 0 || ::dup2(wireAbove, kWireFd) < 0 ||
        ::dup2(sceneAbove, kSceneFd) < 0)
    {
        ::_exit(120);
    }
    // Standard error stays only for the progress bar, which draws only on a
    // terminal: otherwise nothing a parser prints may add to our one line.
    const int none = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (none >= 0)
    {
        static_cast<void>(::dup2(none, 0));
        static_cast<void>(::dup2(none, 1));
        if (!progress.IsEnabled())
        {
            static_cast<void>(::dup2(none, 2));
        }
    }
    if (::close_range(kSceneFd + 1, ~0U, 0) != 0)
    {
        ::_exit(122);
    }
}

// The parent's handlers clean up the parent's files: none of them is the
// child's to touch.
// A crash must end the child by its signal, whatever handler a runtime
// (a sanitizer's, say) installed in the parent.
void RestoreDefaultSignals()
{
    for (const int signal :
         {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
    {
        std::signal(signal, SIG_DFL);
    }
}

void LimitResources(const ReaderLimits& limits, std::uint64_t addressSpace)
{
    SetLimit(RLIMIT_CORE, 0, 0);
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    const rlim_t cpuSeconds =
        static_cast<rlim_t>(std::ceil(limits.seconds)) * static_cast<rlim_t>(cores > 0 ? cores : 1);
    SetLimit(RLIMIT_CPU, cpuSeconds, cpuSeconds + 1);
    // The scene file is memory that the address-space limit does not count.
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
#else
    static_cast<void>(addressSpace);
#endif
}

// Whether the whole message, the scene or the reader's error, is in the file.
// No exception may leave the child: it would unwind into the parent's
// code in this process. A message that cannot even be made for lack of
// memory is told by the exit status alone.
bool ReadIntoSceneFile(const ChildJob& job, FileSink& sink)
{
    bool sent = false;
    try
    {
        try
        {
            SceneData scene;
            std::string error;
            if (job.read(scene, job.progress, error))
            {
                sent = EncodeSceneWire(scene, sink);
            }
            else
            {
                const std::vector<std::uint8_t> bytes = EncodeSceneWireError(error);
                sent = sink.Put(bytes.data(), bytes.size());
            }
        }
        catch (const std::bad_alloc&)
        {
            ::_exit(kExitOutOfMemory);
        }
        catch (const std::exception& e)
        {
            const std::vector<std::uint8_t> bytes =
                EncodeSceneWireError("cannot read " + job.path + ": " + e.what());
            sent = sink.written == 0 && sink.Put(bytes.data(), bytes.size());
        }
    }
    catch (...)
    {
        ::_exit(kExitFailed);
    }
    return sent;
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

// Never returns.
[[noreturn]] void RunChild(const ChildJob& job, int wire, int sceneFile)
{
    KeepOnlyOwnDescriptors(wire, sceneFile, job.progress);
    RestoreDefaultSignals();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    LimitResources(job.limits, job.addressSpace);
    FileSink sink(kSceneFd);
    if (job.limits.confine && !ConfineReader(kWireFd, kSceneFd) && !job.limits.unconfinedIfRefused)
    {
        const int code = errno;
        const std::vector<std::uint8_t> bytes =
            EncodeSceneWireError("cannot read " + job.path +
                                 ": the kernel refuses the model reader's system-call filter (" +
                                 std::strerror(code) + "); --unconfined-reader reads without it");
        HandOverLength(bytes.size(), sink.Put(bytes.data(), bytes.size()));
    }
    const bool sent = ReadIntoSceneFile(job, sink);
    HandOverLength(sink.written, sent);
}

// The child's message, held still: sealed, nobody can change a byte of it or
// shrink the file under our mapping (a read past its end would be SIGBUS).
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

    // Null, or what is wrong: the file cannot be sealed (someone still maps
    // it for writing), does not hold `length` bytes, or cannot be mapped.
    [[nodiscard]] const char* Map(int fd, std::uint64_t length)
    {
        constexpr int kSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
        static_cast<void>(::fcntl(fd, F_ADD_SEALS, kSeals));
        if ((::fcntl(fd, F_GET_SEALS) & kSeals) != kSeals)
        {
            return "its scene is still open for writing";
        }
        struct stat info;
        if (::fstat(fd, &info) != 0 || info.st_size <= 0 ||
            static_cast<std::uint64_t>(info.st_size) != length)
        {
            return "its length does not match";
        }
        void* bytes = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ,
                             MAP_SHARED | MAP_POPULATE, fd, 0);
        if (bytes == MAP_FAILED)
        {
            return "it cannot be mapped";
        }
        _bytes = bytes;
        _size = static_cast<std::size_t>(length);
        return nullptr;
    }
    const std::uint8_t* Bytes() const { return static_cast<const std::uint8_t*>(_bytes); }
    std::size_t Size() const { return _size; }

private:
    void* _bytes = nullptr;
    std::size_t _size = 0;
};

std::string SecondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// The pipe the child's length comes through and the memory file its message
// is written into.
struct Channels
{
    int wire[2] = {-1, -1};
    int sceneFile = -1;
};

// Called before anything else can change errno.
bool CannotStart(std::string& error)
{
    error = std::string("cannot start the model reader: ") + std::strerror(errno);
    return false;
}

bool OpenChannels(Channels& channels, std::string& error)
{
    if (::pipe2(channels.wire, O_CLOEXEC) != 0)
    {
        return CannotStart(error);
    }
    channels.sceneFile = ::memfd_create("voxelize-scene", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (channels.sceneFile < 0)
    {
        CannotStart(error);
        ::close(channels.wire[0]);
        ::close(channels.wire[1]);
        return false;
    }
    return true;
}

// The child's id, or -1 with the error told and the channels closed. The
// child itself never returns from here.
pid_t StartChild(const ChildJob& job, const Channels& channels, std::string& error)
{
    std::fflush(nullptr); // nothing buffered may be written twice
    WaitUntilOtherThreadsSleep();
    const pid_t child = ::fork();
    if (child < 0)
    {
        CannotStart(error);
        ::close(channels.wire[0]);
        ::close(channels.wire[1]);
        ::close(channels.sceneFile);
        return -1;
    }
    if (child == 0)
    {
        ::close(channels.wire[0]);
        RunChild(job, channels.wire[1], channels.sceneFile);
    }
    ::close(channels.wire[1]);
    return child;
}

// What came through the pipe before it ended or the deadline passed.
struct LengthReceipt
{
    // The message's length, then the end of the pipe; one byte more is room
    // to see a child that sends more than its length.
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
    const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(seconds));
    LengthReceipt receipt;
    for (;;)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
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

// The child's message as decoded, or what kept it from being decoded.
struct Decoding
{
    const char* damage = nullptr;
    bool decoded = false;
    bool readerFailed = false;
    std::string error;
};

// The pipe ends only once the child has left its address space, so the
// scene is built in the memory it gave back.
Decoding DecodeMessage(int sceneFile, const LengthReceipt& receipt, SceneData& scene)
{
    Decoding decoding;
    if (!receipt.Whole())
    {
        decoding.damage = "its length does not match";
        return decoding;
    }
    SealedMessage message;
    decoding.damage = message.Map(sceneFile, receipt.Length());
    decoding.decoded =
        decoding.damage == nullptr && DecodeSceneWire(message.Bytes(), message.Size(), scene,
                                                      decoding.error, decoding.readerFailed);
    return decoding;
}

int ReapChild(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    return status;
}

// The child's fate as one line, the first of these that holds.
bool Verdict(const ChildJob& job, const LengthReceipt& receipt, int status,
             const Decoding& decoding, std::string& error)
{
    const std::string prefix = "cannot read " + job.path + ": the model reader ";
    if (receipt.timedOut || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU))
    {
        error = prefix + "took longer than " + SecondsText(job.limits.seconds) + " s";
        return false;
    }
    if (receipt.TooLong())
    {
        error = prefix + "sent a damaged scene: more than its length";
        return false;
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
    {
        error = prefix + "was stopped: it tried a system call it may not make";
        return false;
    }
    if (WIFSIGNALED(status))
    {
        error = prefix + "crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kExitOutOfMemory)
    {
        error = prefix + "ran out of memory (limit " + FormatMemorySize(job.memory) + ")";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        error = prefix + "failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
        return false;
    }
    if (decoding.damage != nullptr)
    {
        error = prefix + "sent a damaged scene: " + decoding.damage;
        return false;
    }
    if (!decoding.decoded)
    {
        error = decoding.readerFailed ? decoding.error
                                      : prefix + "sent a damaged scene: " + decoding.error;
        return false;
    }
    return true;
}

} // namespace

bool ReadModelIsolated(const std::string& path, const ModelReadFunction& read,
                       const ReaderLimits& limits, Progress& progress, SceneData& scene,
                       std::string& error)
{
    // The child starts with all of this process's address space.
    const std::uint64_t memory =
        limits.memoryBytes != 0 ? limits.memoryBytes : DefaultMemoryLimit();
    const std::uint64_t addressSpace = memory == 0 ? 0 : ProcessStatusBytes("VmSize") + memory;
    const ChildJob job{path, read, limits, memory, addressSpace, progress};
    Channels channels;
    if (!OpenChannels(channels, error))
    {
        return false;
    }
    const pid_t child = StartChild(job, channels, error);
    if (child < 0)
    {
        return false;
    }
    const LengthReceipt receipt = ReceiveLength(channels.wire[0], limits.seconds);
    ::close(channels.wire[0]);
    // An honest child is already leaving when its pipe ends, and the signal
    // changes nothing then; one that closed its pipe and carried on, sent
    // more than its length or overran its time is stopped, not waited for.
    ::kill(child, SIGKILL);
    const Decoding decoding = DecodeMessage(channels.sceneFile, receipt, scene);
    ::close(channels.sceneFile);
    const int status = ReapChild(child);
    progress.End(); // the child's bar may be left on the line
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        scene = SceneData();
    }
    return Verdict(job, receipt, status, decoding, error);
}
