// A child process run to its end, as a user runs the tool: its wall time is the figure.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace QELVizBenchProcess
{

// Runs `program` with `args` (argv[0] first); true when it exited with status 0.
inline bool RunToSuccess(const char* program, const std::vector<std::string>& args)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (const std::string& arg : args)
        {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(program, argv.data());
        ::_exit(127);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

} // namespace QELVizBenchProcess
