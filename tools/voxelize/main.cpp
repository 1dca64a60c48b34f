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

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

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
int FailOutOfMemory()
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

struct Sizing
{
    QELMathPointf min, max;
    float extent = 0.0f;
    float sizeInMM = 0.0f;
    unsigned int nbLevels = 0;
    QELMathPointf center;
    float halfSize = 0.0f;
    bool levelsByDefault = false; // the default size gave too few levels
};

// The root cube as the tree derives it from the box: the largest extent
// (strict comparisons), its half, the centre that half away from min.
void RootCube(Sizing& s)
{
    s.extent = s.max.x - s.min.x;
    if (s.max.y - s.min.y > s.extent)
    {
        s.extent = s.max.y - s.min.y;
    }
    if (s.max.z - s.min.z > s.extent)
    {
        s.extent = s.max.z - s.min.z;
    }
    s.halfSize = s.extent * 0.5f;
    s.center = QELMathPointf(s.min.x + s.halfSize, s.min.y + s.halfSize, s.min.z + s.halfSize);
}

bool SetSize(float size, std::string& error)
{
    QELVizVoxelTree::SetSizeInMM(size);
    if (QELVizVoxelTree::GetSizeInMM() != size)
    {
        error = "the library refused the cell size " + std::to_string(size) + " mm";
        return false;
    }
    return true;
}

// The cell size the library starts with, taken before this process sets one.
float DefaultSizeInMM()
{
    static const float size = QELVizVoxelTree::GetSizeInMM();
    return size;
}

// Fewer levels than this under the default size means the model is not in
// millimetres (or is tiny); kFallbackLevels then gives a useful picture of it.
constexpr unsigned int kMinDefaultLevels = 4;
constexpr int kFallbackLevels = 8;

bool SetLevels(int levels, Sizing& s, std::string& error)
{
    const float size = std::ldexp(s.extent, -levels);
    if (!(size > 0.0f) || !std::isfinite(size))
    {
        error = "the model (" + AcrossText(s.extent, 1.0f) + ") is too small to divide into " +
                std::to_string(levels) + " levels in single precision";
        return false;
    }
    return SetSize(size, error);
}

unsigned int TreeLevels(const Sizing& s)
{
    QELMathPointf min = s.min, max = s.max; // the tree takes them by reference
    QELVizVoxelTree probe(min, max, 1);
    return probe.GetNbLevels();
}

// Takes the scene's box from the survey, which measures it as the component will, then
// fixes the size in mm.
bool SizeVoxelisation(const ToolOptions& options, const ModelSurvey& survey, Sizing& s,
                      std::string& error)
{
    if (!SetSize(options.hasSize ? options.sizeInMM : DefaultSizeInMM(), error))
    {
        return false;
    }
    const bool hasBox = survey.hasBox;
    if (hasBox)
    {
        s.min = survey.min;
        s.max = survey.max;
    }
    if (hasBox)
    {
        if (options.hasRoot)
        {
            // A fixed root: the tree's box, and so its face clamp, is the cube itself.
            const float* c = options.rootCorner;
            s.min = QELMathPointf(c[0], c[1], c[2]);
            s.max = QELMathPointf(c[0] + options.rootSide, c[1] + options.rootSide,
                                  c[2] + options.rootSide);
        }
        RootCube(s);
    }
    const float min[3] = {s.min.x, s.min.y, s.min.z}, max[3] = {s.max.x, s.max.y, s.max.z};
    error = ExtentProblem(survey, options.scale, hasBox, min, max, s.extent);
    if (!error.empty())
    {
        return false;
    }
    if (options.levels > 0 && !SetLevels(options.levels, s, error))
    {
        return false;
    }
    s.nbLevels = TreeLevels(s);
    if (!options.hasSize && options.levels == 0 && s.nbLevels < kMinDefaultLevels)
    {
        if (!SetLevels(kFallbackLevels, s, error))
        {
            return false;
        }
        s.nbLevels = TreeLevels(s);
        s.levelsByDefault = true;
    }
    s.sizeInMM = QELVizVoxelTree::GetSizeInMM();
    if (s.nbLevels > static_cast<unsigned int>(ToolOptions::kMaxLevels))
    {
        char text[200];
        std::snprintf(text, sizeof text,
                      "a cell size of %.6g mm gives %u levels on this model (%s), "
                      "more than the %d supported: pass a larger --size",
                      static_cast<double>(s.sizeInMM), s.nbLevels,
                      AcrossText(s.extent, options.scale).c_str(), ToolOptions::kMaxLevels);
        error = text;
        return false;
    }
    if (s.nbLevels == 0)
    {
        char text[200];
        std::snprintf(text, sizeof text,
                      "the model (%.6g mm across) fits in one cell of %.6g mm: pass a smaller "
                      "--size, or --levels N",
                      static_cast<double>(s.extent), static_cast<double>(s.sizeInMM));
        error = text;
        return false;
    }
    return true;
}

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
    if (!SizeVoxelisation(scaled, survey, sizing, error))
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
        return RunMergeCommand(options);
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
                runStatus = FailOutOfMemory();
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
        return FailOutOfMemory();
    }
    catch (const std::exception& e)
    {
        try
        {
            return Fail(e.what());
        }
        catch (const std::bad_alloc&)
        {
            return FailOutOfMemory();
        }
    }
}
