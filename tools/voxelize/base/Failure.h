// The tool's one failure channel. A step that cannot go on throws a Failure: its kind and
// its one line. Running out of memory is std::bad_alloc wherever it happens; a step that
// learns of it from a flag or a library's state throws one. Only the command loop
// (commands/RunCommands.cpp) catches them: it prints the line, hands it to the JSON
// summary, and turns the kind into the exit status.
#pragma once

#include <stdexcept>
#include <string>

enum class FailureKind
{
    kRun,   // the run could not be done: exit status 1
    kUsage, // the command line itself is wrong: exit status 2
};

class Failure : public std::runtime_error
{
public:
    Failure(FailureKind kind, const std::string& line) : std::runtime_error(line), _kind(kind) {}
    FailureKind Kind() const { return _kind; }

private:
    FailureKind _kind;
};

[[noreturn]] void FailRun(const std::string& line);
[[noreturn]] void FailUsage(const std::string& line);
[[noreturn]] void FailOutOfMemory();

// For the steps below the commands, which say what went wrong in `error`: a step that
// returned false fails the run with its message.
inline void Require(bool ok, const std::string& error)
{
    if (!ok)
    {
        FailRun(error);
    }
}

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

inline int ExitStatus(FailureKind kind)
{
    return kind == FailureKind::kUsage ? kExitUsage : kExitFailure;
}

// The one printer: "voxelize: error: <line>" on standard error.
void PrintErrorLine(const std::string& line);
