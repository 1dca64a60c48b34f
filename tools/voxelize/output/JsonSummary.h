// JsonSummary: the summary of every run of one command line as one JSON
// object on standard output, for scripts (--json). Built with nlohmann-json,
// so names and messages are escaped by the library; keys keep the order they
// are added in. Field names are documented in docs/voxelize.md.
#pragma once

#include <memory>
#include <string>

struct RunFacts;
struct SummaryOutputs;
struct SummaryTimes;
struct VoxelResult;

class JsonSummary
{
public:
    JsonSummary();
    ~JsonSummary();
    JsonSummary(const JsonSummary&) = delete;
    JsonSummary& operator=(const JsonSummary&) = delete;

    // A run that finished; `input` is empty for the built-in sample.
    void AddRun(const std::string& input, const VoxelResult& result, const SummaryTimes& times,
                const SummaryOutputs& outputs, const RunFacts& facts);
    // A run that ended with `error` (the one line also on standard error).
    void AddFailure(const std::string& input, const std::string& error);

    // The whole object, one line, with the process's exit status.
    std::string Text(int exitStatus) const;

private:
    struct Runs;
    std::unique_ptr<Runs> _runs;
};
