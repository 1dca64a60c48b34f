// "voxelize info": a saved container read back, its summary and the exports it asks for.
#include "base/Failure.h"
#include "base/Progress.h"
#include "clash/ClashReport.h"
#include "cli/ToolOptions.h"
#include "commands/Commands.h"
#include "commands/SavedClash.h"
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
    // A container of a --clash run that a merge joins keeps the pairs, which its page
    // lists; their shared cells are not kept, so the page draws none.
    ClashReport clash;
    LoadSavedClash(*root, o.input, clash);
    if (clash.present)
    {
        const double side = FinestCellSize(result.tree);
        clash.cellVolume = side * side * side;
        NumberAmongCellParts(result.attributes, clash);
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
    ExportRequest exports = ExportRequestOf(o);
    exports.clash = clash.present ? &clash : nullptr;
    std::vector<PendingFile> files;
    SummaryOutputs outputs;
    ToolOutputs writer;
    Progress progress(true);
    Require(writer.Declare(OutputFiles(o, std::string()), o.json, o.input, error) &&
                BuildExports(exports, result, progress, files, error) &&
                writer.Write(files, outputs, error),
            error);
    times.phases.back().second = since(writeStart);
    report.Succeeded(result, times, outputs, RunFacts(), writer.ToStandardOutput());
}
