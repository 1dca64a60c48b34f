// The command line as a whole: options, help and version, merge, then each planned run
// in turn. Every failure reaches here through the failure channel: a run that fails is
// reported and the next one goes on; the exit status is the last failure's, or 0.
#include "base/Failure.h"
#include "cli/Batch.h"
#include "cli/ToolOptions.h"
#include "commands/Commands.h"
#include "commands/MergeCommand.h"
#include "output/JsonSummary.h"
#include "output/RunReport.h"
#include "output/ToolOutputs.h"

#include <cstdio>
#include <new>

#ifndef QELVIZ_VERSION
#define QELVIZ_VERSION "unknown"
#endif

namespace
{

int RunPlanned(const PlannedRun& run, RunReport& report)
{
    std::string error;
    try
    {
        Require(MakeFolders(run.folders, error), error);
        run.options.info ? RunInfo(run.options, report) : RunVoxelise(run.options, report);
        return kExitSuccess;
    }
    catch (const Failure& failure)
    {
        report.Failed(failure.what());
        return ExitStatus(failure.Kind());
    }
    catch (const std::bad_alloc&)
    { // this run's outputs are untouched; the next run may well fit
        report.OutOfMemory();
        return kExitFailure;
    }
}

int RunAll(const ToolOptions& options, const std::vector<PlannedRun>& runs)
{
    // Each input is its own run: one that fails does not stop the others.
    JsonSummary json;
    const bool toJson = options.json && !options.quiet;
    RunReport report(toJson ? &json : nullptr, options.quiet);
    int status = kExitSuccess;
    for (const PlannedRun& run : runs)
    {
        report.Begin(run.options.input, runs.size() > 1);
        const int runStatus = RunPlanned(run, report);
        status = runStatus != kExitSuccess ? runStatus : status;
    }
    if (toJson)
    {
        std::fputs(json.Text(status).c_str(), stdout);
    }
    return status;
}

} // namespace

int RunCommandLine(int argc, char** argv)
{
    ToolOptions options;
    std::string error;
    if (!ParseToolOptions(argc, argv, options, error))
    {
        FailUsage(error);
    }
    if (options.help)
    {
        std::fputs(ToolHelpText().c_str(), stdout);
        return kExitSuccess;
    }
    if (options.version)
    {
        std::printf("voxelize %s\n", QELVIZ_VERSION);
        return kExitSuccess;
    }
    // Before any command makes a temporary.
    RemoveTemporariesOnSignals();
    if (options.merge)
    {
        return RunMergeCommand(options);
    }
    if (argc == 1)
    { // a bare "voxelize" is a demonstration; say so before doing it
        std::fprintf(stderr, "voxelize: no model given: voxelising the built-in sample (see "
                             "voxelize --help)\n");
    }
    std::vector<PlannedRun> runs;
    if (!PlanRuns(options, runs, error))
    {
        FailUsage(error);
    }
    return RunAll(options, runs);
}
