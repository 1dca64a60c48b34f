// voxelize: the command-line host. It reads the options, builds the scene (a
// model file through assimp, or the built-in sample), sizes the voxelisation,
// runs the component through the host-side path, optionally the box pass, and
// writes the container and the exports; "info" reads a container back instead.
//
// Every error ends the run with one line on standard error: exit status 2 for
// a usage error (the command line itself is wrong), 1 for a failure; outputs
// are produced in memory first and written all together or not at all.
#include "QELGroupRep.h"
#include "QELHXBContainer.h"
#include "QELVizVoxelRender.h"
#include "QELVizVoxelTree.h"
#include "base/Failure.h"
#include "base/Progress.h"
#include "cli/Batch.h"
#include "cli/ToolOptions.h"
#include "commands/MergeCommand.h"
#include "export/BinvoxWriter.h"
#include "export/DumpWriter.h"
#include "export/GlbWriter.h"
#include "export/HtmlViewer.h"
#include "export/PlyWriter.h"
#include "export/PngWriter.h"
#include "export/VoxWriter.h"
#include "host/HostPath.h"
#include "host/ToolModules.h"
#include "output/JsonSummary.h"
#include "output/ReaderSummary.h"
#include "output/Summary.h"
#include "output/ToolOutputs.h"
#include "pass/BoxPass.h"
#include "pass/CellReach.h"
#include "pass/MemoryGuard.h"
#include "pass/ModelSurvey.h"
#include "pass/PartitionedPass.h"
#include "pass/Sizing.h"
#include "pass/SizingRule.h"
#include "pass/VoxelPass.h"
#include "read/ModelFile.h"
#include "result/RunRecord.h"
#include "result/VoxelCells.h"
#include "result/VoxelResult.h"
#include "scene/SampleScene.h"
#include "scene/SceneData.h"
#include "scene/SceneRep.h"
#include "scene/TriangleCapture.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>

namespace
{

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The run under way: its input, whether errors must name it (several inputs)
// and the JSON summary its result or failure goes to, if any.
struct CurrentRun
{
    std::string input;
    bool several = false;
    JsonSummary* json = nullptr;
};
CurrentRun g_run;

int Fail(const std::string& message, int status = kExitFailure)
{
    const bool named = !g_run.several || message.find(g_run.input) != std::string::npos;
    const std::string line = named ? message : g_run.input + ": " + message;
    std::fprintf(stderr, "voxelize: error: %s\n", line.c_str());
    if (g_run.json != nullptr)
    {
        g_run.json->AddFailure(g_run.input, line);
    }
    return status;
}

// The failure line when memory ran out, made without memory if need be.
int ReportOutOfMemory()
{
    try
    {
        return Fail(OutOfMemoryMessage());
    }
    catch (const std::bad_alloc&)
    {
        std::fputs(OutOfMemoryLine(), stderr);
        return kExitFailure;
    }
}

// Called once every output is in place: the run has succeeded whatever
// happens here, so a summary that cannot be made is only a warning.
void Report(const ToolOptions& o, const ToolOutputs& writer, const VoxelResult& result,
            const SummaryTimes& times, const SummaryOutputs& outputs, const RunFacts& facts)
try
{
    if (g_run.json != nullptr)
    {
        g_run.json->AddRun(o.input, result, times, outputs, facts);
    }
    else if (!o.quiet)
    { // an export on standard output keeps it for itself
        std::fputs(FormatSummary(result, times, outputs, facts).c_str(),
                   writer.ToStandardOutput() ? stderr : stdout);
    }
}
catch (const std::bad_alloc&)
{
    std::fputs("voxelize: warning: out of memory for the summary; every output was written\n",
               stderr);
}

// Advances the bar for instances drawn into the passes that do the voxel work.
class PassProgress : public DrawListener
{
public:
    explicit PassProgress(Progress& progress) : _progress(progress) {}
    void Drawn(QELRender& render, std::uint64_t triangles) override
    {
        if (dynamic_cast<QELVizVoxelRender*>(&render) != nullptr ||
            dynamic_cast<TriangleCapture*>(&render) != nullptr)
        {
            _progress.Advance(triangles);
        }
    }

private:
    Progress& _progress;
};

// Builds every export in memory, advancing `progress` by one per export.
bool BuildExports(const ToolOptions& o, const VoxelResult& result, Progress& progress,
                  std::vector<PendingFile>& files, std::string& error)
{
    std::uint64_t exports = 0;
    for (const std::string* path : {&o.dumpPath, &o.htmlPath, &o.plyPath, &o.voxPath, &o.pngPath,
                                    &o.vdbPath, &o.glbPath, &o.binvoxPath})
    {
        exports += path->empty() ? 0 : 1;
    }
    progress.Begin("exports", exports);
    struct EndBar
    {
        Progress& bar;
        ~EndBar() { bar.End(); } // before any error line or the summary
    } endBar{progress};
    if (!o.dumpPath.empty())
    {
        const std::string dump = FormatDump(result);
        files.push_back(
            PendingFile{o.dumpPath, std::vector<unsigned char>(dump.begin(), dump.end())});
        progress.Advance(1);
    }
    const UpAxis up = o.up == 'y'   ? UpAxis::kY
                      : o.up == 'z' ? UpAxis::kZ
                                    : FormatUpAxis(o.input.empty() ? result.inputName : o.input);
    if (!o.htmlPath.empty())
    {
        const std::string page = FormatHtmlViewer(result, up);
        files.push_back(
            PendingFile{o.htmlPath, std::vector<unsigned char>(page.begin(), page.end())});
        progress.Advance(1);
    }
    if (o.plyPath.empty() && o.voxPath.empty() && o.pngPath.empty() && o.vdbPath.empty() &&
        o.glbPath.empty() && o.binvoxPath.empty())
    {
        return true;
    }
    CellSet cells;
    if (o.level > 0 ? !ExtractCells(result.tree, static_cast<unsigned int>(o.level), cells, error)
                    : !ExtractFinestCells(result.tree, cells, error))
    {
        return false;
    }
    const std::string comment =
        (o.level > 0 ? "level " + std::to_string(o.level) + " cells of " : "finest cells of ") +
        result.inputName;
    if (!o.plyPath.empty())
    {
        files.push_back(PendingFile{o.plyPath, FormatPly(cells, comment)});
        progress.Advance(1);
    }
    if (!o.voxPath.empty())
    {
        files.push_back(PendingFile{o.voxPath, FormatVox(cells)});
        progress.Advance(1);
    }
    if (!o.pngPath.empty())
    {
        PendingFile png{o.pngPath, {}};
        PictureOptions picture;
        picture.size = o.pngSize;
        picture.up = up;
        picture.view = o.view;
        if (!FormatPng(cells, picture, png.bytes, error))
        {
            return false;
        }
        files.push_back(std::move(png));
        progress.Advance(1);
    }
    PendingFile vdb{o.vdbPath, {}}, glb{o.glbPath, {}}, binvox{o.binvoxPath, {}};
    if ((!vdb.path.empty() &&
         !FormatVdbInModule(cells, result.tree, result.inputName, vdb.bytes, error)) ||
        (!glb.path.empty() && !FormatGlb(cells, up, glb.bytes, error)) ||
        (!binvox.path.empty() && !FormatBinvox(cells, result.tree, binvox.bytes, error)))
    {
        return false;
    }
    for (PendingFile* file : {&vdb, &glb, &binvox})
    {
        if (!file->path.empty())
        {
            files.push_back(std::move(*file));
            progress.Advance(1);
        }
    }
    return true;
}

int RunInfo(const ToolOptions& o)
{
    std::string error;
    const Clock::time_point start = Clock::now();
    std::unique_ptr<QELHXBContainer> root(QELHXBContainer::LoadFromFile(o.input.c_str(), &error));
    if (root == nullptr)
    { // the loader's message names the file
        return Fail(error.find(o.input) == std::string::npos ? o.input + ": " + error : error);
    }
    VoxelResult result;
    if (!ReadVoxelResult(*root, result, error))
    {
        return Fail(o.input + ": " + error);
    }
    SummaryTimes times;
    times.phases.emplace_back("read", MillisecondsSince(start));
    std::vector<PendingFile> files;
    SummaryOutputs outputs;
    ToolOutputs writer;
    Progress progress(true);
    if (!writer.Declare(o, std::string(), error) ||
        !BuildExports(o, result, progress, files, error) || !writer.Write(files, outputs, error))
    {
        return Fail(error);
    }
    Report(o, writer, result, times, outputs, RunFacts());
    return 0;
}

int RunVoxelise(const ToolOptions& o)
{
    std::string error;
    const std::string& containerPath = o.output;
    ToolOutputs writer;
    if (!writer.Declare(o, containerPath, error))
    {
        return Fail(error);
    }
    Progress progress(true);
    SummaryTimes times;

    Clock::time_point start = Clock::now();
    Scene scene;
    if (!scene.Begin(o.scale))
    {
        return Fail("out of memory");
    }
    SceneFacts facts;
    ModelRequest request;
    request.path = o.input;
    request.limits.seconds = o.readSeconds;
    request.isolate = !o.noIsolate;
    request.meshing.deflectionInMM = static_cast<double>(o.deflectionInMM);
    request.meshing.angleInDegrees = static_cast<double>(o.angleInDegrees);
    request.meshing.sizeInMM = o.hasSize ? static_cast<double>(o.sizeInMM) : 0.0;
    request.meshing.levels = o.levels;
    request.meshing.defaultSizeInMM = static_cast<double>(DefaultSizeInMM());
    request.meshing.scale = static_cast<double>(o.scale);
    const bool loaded = o.input.empty() ? BuildSampleScene(scene, error)
                                        : LoadModel(request, scene, facts, progress, error);
    if (!loaded)
    {
        return Fail(error);
    }
    // The file's declared unit gives the scale unless --scale does.
    ToolOptions scaled = o;
    scaled.scale = o.hasScale || o.input.empty() ? o.scale : FileUnitScale(facts);
    scene.SetScale(scaled.scale);
    // A CAD file's meshing is a phase of its own, inside the load.
    const double loadMilliseconds = MillisecondsSince(start);
    times.phases.emplace_back("load", loadMilliseconds - facts.meshMilliseconds);
    if (facts.format == "cad")
    {
        times.phases.emplace_back("mesh", facts.meshMilliseconds);
    }

    start = Clock::now();
    Sizing sizing;
    const ModelSurvey survey = SurveyModel(*scene.GetRoot());
    if (!survey.complete)
    {
        return Fail(OutOfMemoryMessage());
    }
    SizingRequest sizingRequest;
    sizingRequest.hasSize = scaled.hasSize;
    sizingRequest.sizeInMM = scaled.sizeInMM;
    sizingRequest.levels = scaled.levels;
    sizingRequest.maxLevels = ToolOptions::kMaxLevels;
    sizingRequest.scale = scaled.scale;
    sizingRequest.hasRoot = scaled.hasRoot;
    std::copy(scaled.rootCorner, scaled.rootCorner + 3, sizingRequest.rootCorner);
    sizingRequest.rootSide = scaled.rootSide;
    if (!SizeVoxelisation(sizingRequest, survey, sizing, error))
    {
        return Fail(error);
    }
    RunFacts runFacts;
    runFacts.fromModel = true;
    runFacts.modelMin = sizing.min;
    runFacts.modelMax = sizing.max;
    runFacts.scale = scaled.scale;
    runFacts.units = FileUnitText(facts, scaled.scale, o.hasScale);
    runFacts.declaredUnit = facts.unit;
    runFacts.scaleGiven = o.hasScale;
    runFacts.readerLines = FormatReaderFacts(facts);
    runFacts.levelsByDefault = sizing.levelsByDefault;
    runFacts.trianglesNonFinite = survey.nonFinite;
    times.phases.emplace_back("measure", MillisecondsSince(start));
    if (sizing.levelsByDefault && !o.quiet)
    {
        std::fprintf(stderr,
                     "voxelize: %s is %.6g mm across, too small for %.6g mm cells: using "
                     "--levels %d (cells of %.6g mm)\n",
                     o.input.empty() ? kSampleName : o.input.c_str(),
                     static_cast<double>(sizing.extent), static_cast<double>(DefaultSizeInMM()),
                     kFallbackLevels, static_cast<double>(sizing.sizeInMM));
    }

    const float extents[3] = {sizing.max.x - sizing.min.x, sizing.max.y - sizing.min.y,
                              sizing.max.z - sizing.min.z};
    if (!GuardVoxelPass(
            o.maxMemory != 0 ? o.maxMemory : DefaultMemoryLimit(),
            EstimateVoxelMemory(survey, extents,
                                std::ldexp(sizing.extent, -static_cast<int>(sizing.nbLevels))),
            sizing.nbLevels, error))
    {
        return Fail(error);
    }

    start = Clock::now();
    PassProgress listener(progress);
    scene.SetListener(&listener);
    QELHXBContainer root("QELVizVoxels");
    RunRecord record;
    record.inputName = o.input.empty() ? kSampleName : o.input;
    record.triangles = scene.GetTriangleCount();
    progress.Begin("voxels", scene.GetTriangleCount());
    bool outOfMemory = false;
    const VoxelPassPlan plan = PlanVoxelPass(o, scene.GetTriangleCount(), sizing.nbLevels);
    TriangleSoup soup;
    const bool filled = RunVoxelPass(plan, *scene.GetRoot(), sizing.min, sizing.max, root, record,
                                     soup, times.voxelPass, outOfMemory, error);
    progress.End();
    if (!filled)
    {
        return Fail(outOfMemory ? OutOfMemoryMessage() : error);
    }
    // The same clamp the component's tree built on the same box.
    const QELVizVoxelTree::FaceClamp clamp(sizing.min, sizing.max, sizing.center, sizing.halfSize,
                                           static_cast<int>(sizing.nbLevels));
    progress.Begin("check", scene.GetTriangleCount());
    std::uint64_t withoutCell = 0;
    // The partitioned pass's triangles are the ones a draw would give: walk them on its
    // workers, then free them, since nothing later needs them.
    const bool checked =
        plan.partitioned
            ? CountTrianglesWithoutCell(soup, clamp, sizing.center, sizing.halfSize,
                                        static_cast<int>(sizing.nbLevels), plan.workers,
                                        withoutCell)
            : CountTrianglesWithoutCell(*scene.GetRoot(), clamp, sizing.center, sizing.halfSize,
                                        static_cast<int>(sizing.nbLevels), withoutCell);
    soup = TriangleSoup();
    progress.End();
    if (!checked)
    {
        return Fail(OutOfMemoryMessage());
    }
    times.phases.emplace_back("voxels", MillisecondsSince(start));

    record.sizeInMM = sizing.sizeInMM;
    record.nbLevels = sizing.nbLevels;
    record.center = sizing.center;
    record.halfSize = sizing.halfSize;
    if (o.octree == OctreeKind::kBox)
    {
        start = Clock::now();
        const float leafHalfSize = std::ldexp(sizing.halfSize, -static_cast<int>(sizing.nbLevels));
        BoxPassResult box;
        progress.Begin("box", scene.GetTriangleCount());
        const bool boxed = RunBoxPass(*scene.GetRoot(), clamp, sizing.center, sizing.halfSize,
                                      leafHalfSize, root, box, error);
        progress.End();
        if (!boxed)
        {
            return Fail(error);
        }
        record.hasBox = true;
        record.boxMinHalfSize = leafHalfSize;
        record.boxNormals = std::move(box.normals);
        times.phases.emplace_back("box", MillisecondsSince(start));
    }
    scene.SetListener(nullptr);
    QELHXBContainer* runContainer = root.CreateChildContainer(kRunContainerName);
    if (runContainer == nullptr)
    {
        return Fail("cannot make the run record's container");
    }
    StreamRunRecord(record, *runContainer->GetStreamer());

    start = Clock::now();
    VoxelResult result;
    if (!ReadVoxelResult(root, result, error))
    {
        return Fail("the component's output does not read back: " + error);
    }
    runFacts.knowsTrianglesWithoutCell = true;
    runFacts.trianglesWithoutCell = withoutCell;
    if (withoutCell > 0)
    {
        bool anyCell = false;
        for (const unsigned int nodes : result.tree.nbBoxes)
        {
            anyCell = anyCell || nodes > 0;
        }
        if (!anyCell)
        {
            return Fail("no triangle reached a cell (" + std::to_string(withoutCell) +
                        " of positive area missed every cell): nothing to write");
        }
        std::fprintf(
            stderr,
            "voxelize: warning: %llu of the model's triangles of positive area reached no cell\n",
            static_cast<unsigned long long>(withoutCell));
    }
    std::vector<PendingFile> files(1);
    files[0].path = containerPath;
    if (!root.Serialize(files[0].bytes, &error))
    {
        return Fail("cannot save the container: " + error);
    }
    if (!BuildExports(o, result, progress, files, error))
    {
        return Fail(error);
    }
    SummaryOutputs outputs;
    times.phases.emplace_back("write", 0.0);
    if (!writer.Write(files, outputs, error))
    {
        return Fail(error);
    }
    times.phases.back().second = MillisecondsSince(start);
    Report(o, writer, result, times, outputs, runFacts);
    return 0;
}

int Run(int argc, char** argv)
{
    ToolOptions options;
    std::string error;
    if (!ParseToolOptions(argc, argv, options, error))
    {
        return Fail(error, kExitUsage);
    }
    if (options.help)
    {
        std::fputs(ToolHelpText().c_str(), stdout);
        return 0;
    }
    if (options.version)
    {
        std::printf("voxelize %s\n", QELVIZ_VERSION);
        return 0;
    }
    if (options.merge)
    {
        try
        {
            return RunMergeCommand(options);
        }
        catch (const Failure& failure)
        {
            PrintErrorLine(failure.what());
            return ExitStatus(failure.Kind());
        }
        catch (const std::bad_alloc&)
        {
            return ReportOutOfMemory();
        }
    }
    RemoveTemporariesOnSignals();
    if (argc == 1)
    { // a bare "voxelize" is a demonstration; say so before doing it
        std::fprintf(stderr, "voxelize: no model given: voxelising the built-in sample (see "
                             "voxelize --help)\n");
    }
    std::vector<PlannedRun> runs;
    if (!PlanRuns(options, runs, error))
    {
        return Fail(error, kExitUsage);
    }
    // Each input is its own run: one that fails does not stop the others.
    JsonSummary json;
    g_run.json = options.json && !options.quiet ? &json : nullptr;
    int status = 0;
    for (const PlannedRun& run : runs)
    {
        g_run.input = run.options.input;
        g_run.several = runs.size() > 1;
        int runStatus = 0;
        if (!MakeFolders(run.folders, error))
        {
            runStatus = Fail(error);
        }
        else
        {
            try
            {
                runStatus = run.options.info ? RunInfo(run.options) : RunVoxelise(run.options);
            }
            catch (const std::bad_alloc&)
            { // this run's outputs are untouched; the next run may well fit
                runStatus = ReportOutOfMemory();
            }
        }
        status = runStatus != 0 ? runStatus : status;
    }
    if (g_run.json != nullptr)
    {
        std::fputs(json.Text(status).c_str(), stdout);
        g_run.json = nullptr;
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    try
    {
        return Run(argc, argv);
    }
    catch (const std::bad_alloc&)
    {
        return ReportOutOfMemory();
    }
    catch (const std::exception& e)
    {
        try
        {
            return Fail(e.what());
        }
        catch (const std::bad_alloc&)
        {
            return ReportOutOfMemory();
        }
    }
}
