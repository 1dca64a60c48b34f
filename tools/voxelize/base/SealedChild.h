// Work done in a child process, its answer handed back through a memory file that the
// parent seals before reading. The child sees only its pipe (descriptor 3), its message
// file (4) and the standard descriptors, has the default signal handlers, dies with its
// parent, and leaves through _exit so nothing of the parent's (buffers, temporaries) is
// flushed or removed twice. It is either a plain fork of this process that inherits what
// the work needs (the Python module's voxelisations), or a program of its own started
// with posix_spawn that inherits nothing else (the isolated model reader).
#pragma once

#include "base/ByteSink.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

// The child's descriptors for its pipe and its message file.
constexpr int kChildWireFd = 3;
constexpr int kChildMessageFd = 4;

// The message file, as the child's work writes into it.
class MessageSink : public ByteSink
{
public:
    explicit MessageSink(int fd) : _fd(fd) {}
    [[nodiscard]] bool Put(const std::uint8_t* bytes, std::size_t size) override;
    std::uint64_t Written() const { return _written; }

private:
    int _fd;
    std::uint64_t _written = 0;
};

struct ChildLimits
{
    // Wall clock, and CPU time held to this per core; infinite: none.
    double seconds = std::numeric_limits<double>::infinity();
    std::uint64_t addressSpaceBytes = 0; // also the largest message; 0: none
    bool keepStandardError = false;      // else it is /dev/null, like the other two
};

// Runs in the child: writes the whole message, true once it is all in. It may throw
// std::bad_alloc (the child then leaves with ChildFate::kOutOfMemory); no other
// exception should leave it.
using ChildWork = std::function<bool(MessageSink& sink)>;
// Runs in the parent on the sealed message once the child has sent all of it.
using MessageReader = std::function<void(const std::uint8_t* bytes, std::size_t size)>;

enum class ChildFate
{
    kSent,        // the message was read
    kTimedOut,    // past the deadline, or the CPU limit
    kTooLong,     // more than its length in the pipe
    kCrashed,     // ended by a signal: `code`
    kOutOfMemory, // std::bad_alloc before its message was in
    kFailed,      // another exit status: `code`
    kDamaged,     // the message cannot be held still: `damage`
    kCannotStart, // no pipe, file or fork: `code` is errno
};

enum class MessageDamage
{
    kNone,
    kWritable, // someone still maps it for writing, so it cannot be sealed
    kLength,   // the file does not hold the length the pipe told
    kUnmappable,
};

struct ChildOutcome
{
    ChildFate fate = ChildFate::kSent;
    int code = 0;
    MessageDamage damage = MessageDamage::kNone;
    bool exitedCleanly = false; // exit status 0
};

// Starts the child once the process's other threads sleep (a lock one holds at the fork
// would stay locked in the child for ever), waits for its length on the pipe until the
// deadline, seals and maps the message, hands it to `read`, then reaps the child.
ChildOutcome RunSealedChild(const ChildWork& work, const MessageReader& read,
                            const ChildLimits& limits);

// Starts the program argv[0] (an absolute path: no search) with these arguments and the
// environment, and waits for it as above. The program serves its work with
// ServeSealedWork; no thread of ours needs to sleep, as nothing of this process is copied.
ChildOutcome RunSealedProgram(const std::vector<std::string>& argv, const MessageReader& read,
                              const ChildLimits& limits);

// In the program: dies with `parent` (its id, which the program is told), applies
// `limits` (all but the deadline, which the parent keeps), runs `work` and hands its
// message over, as a fork's child does.
[[noreturn]] void ServeSealedWork(const ChildWork& work, const ChildLimits& limits, long parent);

// Ends the child at once with the fate kOutOfMemory, from wherever memory ran out.
[[noreturn]] void LeaveOutOfMemory();

// The outcome as the end of a line: "crashed (signal 11)", "sent a damaged <noun>: ...",
// "ran out of memory" (the caller knows its limit); for kCannotStart the system's reason.
std::string DescribeChildFate(const ChildOutcome& outcome, const ChildLimits& limits,
                              const std::string& noun);
