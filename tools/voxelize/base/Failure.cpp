/*
 * Throws the exception that matches each kind of failure, and prints an error line to standard
 * error on request.
 */
#include "base/Failure.h"

#include <cstdio>
#include <new>

void FailRun(const std::string& line)
{
    throw Failure(FailureKind::kRun, line);
}

void FailUsage(const std::string& line)
{
    throw Failure(FailureKind::kUsage, line);
}

void FailOutOfMemory()
{
    throw std::bad_alloc();
}

void PrintErrorLine(const std::string& line)
{
    std::fprintf(stderr, "voxelize: error: %s\n", line.c_str());
}
