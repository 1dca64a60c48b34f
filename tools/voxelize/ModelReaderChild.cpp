// The parent waits on the pipe with poll until the child closes it or the
// deadline passes, then reaps the child and reads its fate from the wait
// status. The child's CPU limit (SIGXCPU, then SIGKILL a second later) backs
// the wall-clock deadline up for a parent that cannot keep time; both read as
// "took longer than N s". Core dumps are off: a crash on a hostile file is
// expected and answered, not something to keep.
#include "ModelReaderChild.h"

#include "LargePages.h"
#include "Progress.h"
#include "SceneData.h"
#include "SceneWire.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <new>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kWireFd = 3;
// Exit statuses of a child that could not send a message.
constexpr int kExitOutOfMemory = 124;
constexpr int kExitFailed = 125;

std::uint64_t DefaultAddressSpace()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
    {
        return 0;
    }
    return static_cast<std::uint64_t>(pages) / 4 * 3 * static_cast<std::uint64_t>(pageSize);
}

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

// Never returns.
[[noreturn]] void RunChild(const std::string& path, const ModelReadFunction& read,
                           const ReaderLimits& limits, std::uint64_t addressSpace,
                           Progress& progress, int wire)
{
    // The reader sees no standard input or output and no descriptor of ours
    // but the pipe (moved to a fixed number) and standard error for progress.
    if (::dup2(wire, kWireFd) < 0)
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
    if (::close_range(kWireFd + 1, ~0U, 0) != 0)
    {
        ::_exit(122);
    }
    // The parent's handlers clean up the parent's files: none of them is the
    // child's to touch.
    // A crash must end the child by its signal, whatever handler a runtime
    // (a sanitizer's, say) installed in the parent.
    for (const int signal :
         {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
    {
        std::signal(signal, SIG_DFL);
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    SetLimit(RLIMIT_CORE, 0, 0);
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    const rlim_t cpuSeconds =
        static_cast<rlim_t>(std::ceil(limits.seconds)) * static_cast<rlim_t>(cores > 0 ? cores : 1);
    SetLimit(RLIMIT_CPU, cpuSeconds, cpuSeconds + 1);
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
    // No exception may leave the child: it would unwind into the parent's
    // code in this process. A message that cannot even be made for lack of
    // memory is told by the exit status alone.
    std::vector<std::uint8_t> bytes;
    try
    {
        try
        {
            SceneData scene;
            std::string error;
            bytes =
                read(scene, progress, error) ? EncodeSceneWire(scene) : EncodeSceneWireError(error);
        }
        catch (const std::bad_alloc&)
        {
            ::_exit(kExitOutOfMemory);
        }
        catch (const std::exception& e)
        {
            bytes = EncodeSceneWireError("cannot read " + path + ": " + e.what());
        }
    }
    catch (...)
    {
        ::_exit(kExitFailed);
    }
    // The length goes first so that our side allocates the message once.
    std::uint8_t length[8];
    for (int i = 0; i < 8; ++i)
    {
        length[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(bytes.size()) >> (8 * i));
    }
    ::_exit(WriteAllBytes(kWireFd, length, sizeof length) &&
                    WriteAllBytes(kWireFd, bytes.data(), bytes.size())
                ? 0
                : kExitFailed);
}

std::string SecondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

} // namespace

bool ReadModelIsolated(const std::string& path, const ModelReadFunction& read,
                       const ReaderLimits& limits, Progress& progress, SceneData& scene,
                       std::string& error)
{
    const std::uint64_t addressSpace =
        limits.addressSpaceBytes != 0 ? limits.addressSpaceBytes : DefaultAddressSpace();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
    {
        error = std::string("cannot start the model reader: ") + std::strerror(errno);
        return false;
    }
    std::fflush(nullptr); // nothing buffered may be written twice
    const pid_t child = ::fork();
    if (child < 0)
    {
        error = std::string("cannot start the model reader: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0)
    {
        ::close(fds[0]);
        RunChild(path, read, limits, addressSpace, progress, fds[1]);
    }
    ::close(fds[1]);
    // Fewer wake-ups for a scene of hundreds of megabytes; best effort.
    static_cast<void>(::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20));

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() +
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.seconds));
    // The message's length, then the message, read into one buffer of that
    // size (left uninitialised: the read fills it). A length beyond the
    // child's own address space cannot be true.
    std::uint8_t lengthBytes[8];
    std::unique_ptr<std::uint8_t[]> message;
    std::uint64_t length = 0;
    std::size_t received = 0;
    bool timedOut = false;
    bool tooLong = false;
    for (;;)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
        {
            timedOut = true;
            break;
        }
        struct pollfd wait = {fds[0], POLLIN, 0};
        const int ready =
            ::poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
        if (ready <= 0)
        {
            continue; // interrupted, or a minute passed: look at the clock again
        }
        const bool inLength = received < 8;
        std::uint8_t* into = inLength ? lengthBytes + received : message.get() + (received - 8);
        const std::size_t room =
            inLength ? 8 - received : static_cast<std::size_t>(length) + 8 - received;
        if (room == 0)
        { // the whole message is here; anything more is refused below
            std::uint8_t extra;
            const ssize_t n = ::read(fds[0], &extra, 1);
            if (n < 0 && errno == EINTR)
            {
                continue;
            }
            tooLong = n > 0;
            break;
        }
        const ssize_t n = ::read(fds[0], into, room);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            break;
        }
        received += static_cast<std::size_t>(n);
        if (inLength && received == 8)
        {
            for (int i = 0; i < 8; ++i)
            {
                length |= static_cast<std::uint64_t>(lengthBytes[i]) << (8 * i);
            }
            if (length > addressSpace && addressSpace != 0)
            {
                tooLong = true;
                break;
            }
            message.reset(new std::uint8_t[length == 0 ? 1 : static_cast<std::size_t>(length)]);
            AdviseLargePages(message.get(), static_cast<std::size_t>(length));
        }
    }
    ::close(fds[0]);
    if (timedOut || tooLong)
    {
        ::kill(child, SIGKILL);
    }
    // A whole message is decoded while the child still tears its address
    // space down; its exit status is checked before the scene is used.
    const bool whole = !timedOut && !tooLong && received >= 8 && received - 8 == length;
    bool readerFailed = false;
    std::string decodeError;
    const bool decoded = whole && DecodeSceneWire(message.get(), static_cast<std::size_t>(length),
                                                  scene, decodeError, readerFailed);
    message.reset();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    progress.End(); // the child's bar may be left on the line
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        scene = SceneData();
    }

    const std::string prefix = "cannot read " + path + ": the model reader ";
    if (timedOut || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU))
    {
        error = prefix + "took longer than " + SecondsText(limits.seconds) + " s";
        return false;
    }
    if (WIFSIGNALED(status))
    {
        error = prefix + "crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kExitOutOfMemory)
    {
        error = prefix + "ran out of memory (limit " + std::to_string(addressSpace >> 20) + " MB)";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        error = prefix + "failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
        return false;
    }
    if (!whole)
    {
        error = prefix + "sent a damaged scene: its length does not match";
        return false;
    }
    if (!decoded)
    {
        error = readerFailed ? decodeError : prefix + "sent a damaged scene: " + decodeError;
        return false;
    }
    return true;
}
