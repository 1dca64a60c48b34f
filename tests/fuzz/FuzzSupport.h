// What the fuzz targets share: the entry point libFuzzer calls, and the way a
// target reports a broken promise (a reader that accepts what it cannot give
// back, a refusal without a message): abort, which the fuzzer keeps as a crash
// and the regression replay turns into a failed test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

[[noreturn]] inline void FuzzFault(const char* what)
{
    std::fprintf(stderr, "fuzz fault: %s\n", what);
    std::abort();
}
