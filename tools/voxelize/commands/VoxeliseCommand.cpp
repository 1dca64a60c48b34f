// Voxelising one model: declare the outputs, run the pipeline (load, measure and size,
// guard the memory, the voxel and box passes, the run record, the read-back), then write
// every output at once and report.
#include "base/Failure.h"
#include "base/Progress.h"
#include "cli/ToolOptions.h"
#include "commands/Commands.h"
#include "export/Exports.h"
#include "export/HtmlViewer.h"
#include "export/UpAxis.h"
#include "output/RunReport.h"
#include "output/Summary.h"
#include "output/ToolOutputs.h"
#include "pipeline/VoxelisePipeline.h"

#include <chrono>
#include <cstdio>

namespace
{

using Clock = std::chrono::steady_clock;

VoxeliseRequest VoxeliseRequestOf(const ToolOptions& o)
{
    VoxeliseRequest request;
    const float* corner = o.rootCorner;
    request.sizing = SizingRequest{o.hasSize,
                                   o.sizeInMM,
                                   o.levels,
                                   ToolOptions::kMaxLevels,
                                   ScaleUsed{o.scale, o.hasScale},
                                   o.hasRoot,
                                   {corner[0], corner[1], corner[2]},
                                   o.rootSide};
    request.hasScale = o.hasScale;
    request.scale = o.scale;
    request.pass = VoxelPassRequest{o.jobs,       o.hasRoot,        o.hasPartition,
                                    o.attributes, o.partitionDepth, o.partitionNumber};
    request.box = o.octree == OctreeKind::kBox;
    request.fill = o.fill;
    request.attributes = o.attributes;
    request.clash = o.clash;
    // The viewer page shows the pairs' shared cells, as many as it draws.
    const bool page = !o.exportPaths[static_cast<std::size_t>(ExportKind::kHtml)].empty();
    // The cap is non-zero only when both --clash and a viewer page are asked for; a clash report
    // without the page requests no shared cells.
    request.clashCells = o.clash && page ? kViewerCubeCap : 0;
    request.maxMemory = o.maxMemory;
    request.quiet = o.quiet;
    return request;
}

SceneSource SceneSourceOf(const ToolOptions& o)
{
    SceneSource source;
    // Without an input path the source keeps its default kind, and the reading limits and meshing
    // options go unused.
    if (!o.input.empty())
    {
        source.kind = SceneSource::Kind::kFile;
        source.model.path = o.input;
        source.model.limits.seconds = o.readSeconds;
        // The same figure also goes into the request's maxMemory, so the reader and the pipeline
        // are each given all of it, not a share.
        source.model.limits.memoryBytes = o.maxMemory;
        source.model.isolate = !o.noIsolate;
        source.model.limits.unconfinedIfRefused = o.unconfinedReader;
        source.model.meshing.deflectionInMM = static_cast<double>(o.deflectionInMM);
        source.model.meshing.angleInDegrees = static_cast<double>(o.angleInDegrees);
    }
    return source;
}

// One run from start to finish. Members are initialised in declaration order, and the pipeline is
// built from the request, source and progress, so those must stay declared above it. Options and
// report are held by reference and must outlive the object.
class VoxeliseRun
{
public:
    VoxeliseRun(const ToolOptions& options, RunReport& report)
        : _o(options), _report(report), _request(VoxeliseRequestOf(options)),
          _source(SceneSourceOf(options)), _progress(true), _pipeline(_request, _source, _progress)
    {
    }

    void Run()
    {
        // Comes first, so that outputs which are refused end the run before the pipeline does any
        // work.
        DeclareOutputs();
        _pipeline.Run();
        WriteOutputs();
    }

private:
    void DeclareOutputs()
    {
        Require(_writer.Declare(OutputFiles(_o, _o.output), _o.json, _o.input, _error), _error);
    }

    void WriteOutputs();

    const ToolOptions& _o;
    RunReport& _report;
    const VoxeliseRequest _request;
    SceneSource _source;
    std::string _error;
    ToolOutputs _writer;
    Progress _progress;
    VoxelisePipeline _pipeline;
};

// Only the picture, the viewer page and the glTF mesh take an up axis.
bool DrawsUpright(const ToolOptions& o)
{
    for (const ExportKind kind : {ExportKind::kPng, ExportKind::kHtml, ExportKind::kGlb})
    {
        if (!o.exportPaths[static_cast<std::size_t>(kind)].empty())
        {
            return true;
        }
    }
    return false;
}

void VoxeliseRun::WriteOutputs()
{
    // A note on stderr, not a failure: it needs an up of 0, a format that leaves the axis open and
    // at least one export that is drawn upright.
    if (_o.up == 0 && !_o.quiet && FormatLeavesUpOpen(_o.input) && DrawsUpright(_o))
    {
        std::fprintf(stderr,
                     "voxelize: %s does not say which axis is up: drawn z-up, --up y for "
                     "a y-up scan\n",
                     _o.input.c_str());
    }
    // Slot 0 is the container. The exports are built into the same list, so one Write call takes
    // them together and a failed export stops the run before it.
    std::vector<PendingFile> files(1);
    files[0].path = _o.output;
    _pipeline.Serialize(files[0].bytes);
    const VoxelResult& result = _pipeline.Result();
    ExportRequest exports = ExportRequestOf(_o);
    // Points into the pipeline's own facts, or is null when there is no clash report, so the
    // pipeline must outlive the exports' use of it.
    exports.clash = _pipeline.Facts().clash.present ? &_pipeline.Facts().clash : nullptr;
    Require(BuildExports(exports, result, _progress, files, _error), _error);
    SummaryOutputs outputs;
    SummaryTimes& times = _pipeline.Times();
    // A placeholder, overwritten through back() once the write is done, so no other phase may be
    // appended in between. The time runs from the pipeline's WriteStart, not from the Write call.
    times.phases.emplace_back("write", 0.0);
    Require(_writer.Write(files, outputs, _error), _error);
    times.phases.back().second =
        std::chrono::duration<double, std::milli>(Clock::now() - _pipeline.WriteStart()).count();
    // Success is reported only after the write, since a failed Require leaves by exception.
    _report.Succeeded(result, times, outputs, _pipeline.Facts(), _writer.ToStandardOutput());
}

} // namespace

void RunVoxelise(const ToolOptions& options, RunReport& report)
{
    VoxeliseRun(options, report).Run();
}
