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

#include <cstdio>
#include <exception>
#include <new>

int main(int argc, char** argv)
{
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
