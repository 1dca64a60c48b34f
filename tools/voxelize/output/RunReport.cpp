/*
 * Sends the outcome of a run to the JSON summary when there is one, else to the text streams.
 * Begin comes first, as both outcomes use the input it stores.
 */
#include "output/RunReport.h"

#include "base/Failure.h"
#include "output/JsonSummary.h"
#include "output/Summary.h"
#include "pass/MemoryGuard.h"

#include <cstdio>
#include <new>

void RunReport::Begin(const std::string& input, bool several)
{
    _input = input;
    _several = several;
}

void RunReport::Succeeded(const VoxelResult& result, const SummaryTimes& times,
                          const SummaryOutputs& outputs, const RunFacts& facts,
                          bool toStandardOutput) noexcept
{
    try
    {
        // JSON takes precedence, so quiet has no effect on it.
        if (_json != nullptr)
        {
            _json->AddRun(_input, result, times, outputs, facts);
        }
        else if (!_quiet)
        {
            std::fputs(FormatSummary(result, times, outputs, facts).c_str(),
                       toStandardOutput ? stderr : stdout);
        }
    }
    catch (const std::bad_alloc&)
    {
        // A fixed text, which needs no string to be built when memory has run out.
        std::fputs("voxelize: warning: out of memory for the summary; every output was written\n",
                   stderr);
    }
}

void RunReport::Failed(const std::string& message)
{
    // With several models, "no triangles" becomes "b.stl: no triangles", while a message already
    // containing the path stays as it is.
    const bool named = !_several || message.find(_input) != std::string::npos;
    const std::string line = named ? message : _input + ": " + message;
    PrintErrorLine(line);
    if (_json != nullptr)
    {
        _json->AddFailure(_input, line);
    }
}

void RunReport::OutOfMemory() noexcept
{
    try
    {
        Failed(OutOfMemoryMessage());
    }
    catch (const std::bad_alloc&)
    {
        // Reached when even building the message or its JSON entry fails.
        std::fputs(OutOfMemoryLine(), stderr);
    }
}
