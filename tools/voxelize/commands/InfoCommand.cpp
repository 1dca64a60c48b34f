// "voxelize info": a saved container read back, its summary and the exports it asks for.
#include "base/Failure.h"
#include "base/Progress.h"
#include "cli/ToolOptions.h"
#include "commands/Commands.h"
#include "export/Exports.h"
#include "output/RunReport.h"
#include "output/Summary.h"
#include "output/ToolOutputs.h"
#include "result/VoxelResult.h"

#include "QELHXBContainer.h"

#include <chrono>
#include <memory>

void RunInfo(const ToolOptions& o, RunReport& report)
{
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<QELHXBContainer> root(QELHXBContainer::LoadFromFile(o.input.c_str(), &error));
    if (root == nullptr)
    { // the loader's message names the file
        FailRun(error.find(o.input) == std::string::npos ? o.input + ": " + error : error);
    }
    VoxelResult result;
    if (!ReadVoxelResult(*root, result, error))
    {
        FailRun(o.input + ": " + error);
    }
    const auto since = [](std::chrono::steady_clock::time_point from)
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from)
            .count();
    };
    SummaryTimes times;
    times.phases.emplace_back("read", since(start));
    // The exports' phase, as a run's write; made before the write, after which nothing
    // may fail.
    times.phases.emplace_back("write", 0.0);
    const auto writeStart = std::chrono::steady_clock::now();
    std::vector<PendingFile> files;
    SummaryOutputs outputs;
    ToolOutputs writer;
    Progress progress(true);
    Require(writer.Declare(OutputFiles(o, std::string()), o.json, o.input, error) &&
                BuildExports(ExportRequestOf(o), result, progress, files, error) &&
                writer.Write(files, outputs, error),
            error);
    times.phases.back().second = since(writeStart);
    report.Succeeded(result, times, outputs, RunFacts(), writer.ToStandardOutput());
}
