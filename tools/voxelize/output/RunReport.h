// The one report of a run: its summary once every output is in place (text, or a run of
// the JSON summary), and its failure line when it ends otherwise. Several models on one
// command line are several runs; a failure names its model when that is not plain.
#pragma once

#include <string>

class JsonSummary;
struct RunFacts;
struct SummaryOutputs;
struct SummaryTimes;
struct VoxelResult;

class RunReport
{
public:
    // `json` (may be null) collects the runs instead of the text summary; `quiet` keeps
    // the text summary back.
    RunReport(JsonSummary* json, bool quiet) : _json(json), _quiet(quiet) {}

    // The run under way: its model (empty for the sample) and whether errors must name it.
    void Begin(const std::string& input, bool several);

    // Called once every output is in place: the run has succeeded whatever happens
    // here, so a summary that cannot be made is only a warning. An export on standard
    // output keeps it for itself (`toStandardOutput`), and the summary goes to standard
    // error.
    void Succeeded(const VoxelResult& result, const SummaryTimes& times,
                   const SummaryOutputs& outputs, const RunFacts& facts,
                   bool toStandardOutput) noexcept;

    // Prints the failure's line and hands it to the JSON summary.
    void Failed(const std::string& message);
    // The same for a run out of memory, made without memory if need be.
    void OutOfMemory() noexcept;

private:
    JsonSummary* _json;
    bool _quiet;
    std::string _input;
    bool _several = false;
};
