// voxelize: the command-line host. It reads the options, builds the scene (a model file,
// or the built-in sample), sizes the voxelisation, runs the component through the
// host-side path, optionally the box pass, and writes the container and the exports;
// "info" reads a container back and "merge" joins saved parts (commands/).
//
// Every error ends its run with one line on standard error: exit status 2 for a usage
// error (the command line itself is wrong), 1 for a failure; outputs are produced in
// memory first and written all together or not at all.
#include "base/Failure.h"
#include "commands/Commands.h"
#include "pass/MemoryGuard.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace
{

// A standard descriptor left closed by whoever started us would be taken by
// the first file we open, and what we print would land in it.
void OpenClosedStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd)
    {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF &&
            ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
        {
            ::_exit(kExitFailure);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    OpenClosedStandardDescriptors();
    try
    {
        try
        {
            return RunCommandLine(argc, argv);
        }
        catch (const Failure& failure)
        {
            PrintErrorLine(failure.what());
            return ExitStatus(failure.Kind());
        }
        catch (const std::bad_alloc&)
        {
            PrintErrorLine(OutOfMemoryMessage());
            return kExitFailure;
        }
        catch (const std::exception& e)
        {
            PrintErrorLine(e.what());
            return kExitFailure;
        }
    }
    catch (const std::bad_alloc&)
    { // not even the line could be made
        std::fputs(OutOfMemoryLine(), stderr);
        return kExitFailure;
    }
}
