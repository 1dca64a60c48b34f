// Voxelising one model: declare the outputs, load the scene, measure and size it, guard
// the memory, run the voxel pass (and the box pass), read the container back, then
// write every output at once and report. Each step is one function below.
#include "base/Failure.h"
#include "base/Progress.h"
#include "cli/ToolOptions.h"
#include "commands/Commands.h"
#include "export/Exports.h"
#include "export/UpAxis.h"
#include "output/ReaderSummary.h"
#include "output/RunReport.h"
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
#include "result/VoxelResult.h"
#include "scene/SampleScene.h"
#include "scene/SceneData.h"
#include "scene/SceneRep.h"
#include "scene/TriangleCapture.h"

#include "QELGroupRep.h"
#include "QELHXBContainer.h"
#include "QELVizVoxelRender.h"
#include "QELVizVoxelTree.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace
{

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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

class VoxeliseRun
{
public:
    VoxeliseRun(const ToolOptions& options, RunReport& report)
        : _o(options), _report(report), _progress(true), _listener(_progress), _root("QELVizVoxels")
    {
    }

    void Run()
    {
        DeclareOutputs();
        LoadScene();
        MeasureAndSize();
        GuardMemory();
        VoxelPass();
        BoxPass();
        StreamRunRecord();
        ReadBack();
        WriteOutputs();
    }

private:
    const char* InputName() const { return _o.input.empty() ? kSampleName : _o.input.c_str(); }

    void DeclareOutputs()
    {
        Require(_writer.Declare(OutputFiles(_o, _o.output), _o.json, _o.input, _error), _error);
    }

    void LoadScene();
    void MeasureAndSize();
    void GuardMemory();
    void VoxelPass();
    void CountTrianglesWithoutCells(const VoxelPassPlan& plan, TriangleSoup& soup);
    void BoxPass();
    void StreamRunRecord();
    void ReadBack();
    bool ModelMeetsRoot() const;
    void WriteOutputs();

    const ToolOptions& _o;
    RunReport& _report;
    std::string _error;
    ToolOutputs _writer;
    Progress _progress;
    PassProgress _listener;
    SummaryTimes _times;
    Scene _scene;
    SceneFacts _facts;
    float _scale = 1.0f;
    ModelSurvey _survey;
    Sizing _sizing;
    RunFacts _runFacts;
    QELHXBContainer _root;
    RunRecord _record;
    std::uint64_t _withoutCell = 0;
    VoxelResult _result;
    Clock::time_point _writeStart; // the write phase counts the read-back too
};

std::uint64_t MemoryLimitOf(const ToolOptions& o)
{
    return o.maxMemory != 0 ? o.maxMemory : DefaultMemoryLimit();
}

ModelRequest ModelRequestOf(const ToolOptions& o)
{
    ModelRequest request;
    request.path = o.input;
    request.limits.seconds = o.readSeconds;
    request.limits.memoryBytes = MemoryLimitOf(o);
    request.isolate = !o.noIsolate;
    request.meshing.deflectionInMM = static_cast<double>(o.deflectionInMM);
    request.meshing.angleInDegrees = static_cast<double>(o.angleInDegrees);
    request.meshing.sizeInMM = o.hasSize ? static_cast<double>(o.sizeInMM) : 0.0;
    request.meshing.levels = o.levels;
    request.meshing.defaultSizeInMM = static_cast<double>(DefaultSizeInMM());
    request.meshing.scale = static_cast<double>(o.scale);
    return request;
}

void VoxeliseRun::LoadScene()
{
    const Clock::time_point start = Clock::now();
    if (!_scene.Begin(_o.scale))
    {
        FailOutOfMemory();
    }
    const bool loaded = _o.input.empty()
                            ? BuildSampleScene(_scene, _error)
                            : LoadModel(ModelRequestOf(_o), _scene, _facts, _progress, _error);
    Require(loaded, _error);
    // The file's declared unit gives the scale unless --scale does.
    _scale = _o.hasScale || _o.input.empty() ? _o.scale : FileUnitScale(_facts);
    _scene.SetScale(_scale);
    // A CAD file's meshing is a phase of its own, inside the load.
    const double loadMilliseconds = MillisecondsSince(start);
    _times.phases.emplace_back("load", loadMilliseconds - _facts.meshMilliseconds);
    if (_facts.format == "cad")
    {
        _times.phases.emplace_back("mesh", _facts.meshMilliseconds);
    }
}

SizingRequest SizingRequestOf(const ToolOptions& o, float scale)
{
    const float* corner = o.rootCorner;
    return SizingRequest{o.hasSize,
                         o.sizeInMM,
                         o.levels,
                         ToolOptions::kMaxLevels,
                         ScaleUsed{scale, o.hasScale},
                         o.hasRoot,
                         {corner[0], corner[1], corner[2]},
                         o.rootSide,
                         MemoryRoom(MemoryLimitOf(o))};
}

void VoxeliseRun::MeasureAndSize()
{
    const Clock::time_point start = Clock::now();
    _survey = SurveyModel(*_scene.GetRoot());
    if (!_survey.complete)
    {
        FailOutOfMemory();
    }
    Require(SizeVoxelisation(SizingRequestOf(_o, _scale), _survey, _sizing, _error), _error);
    _runFacts.fromModel = true;
    _runFacts.modelMin = _sizing.min;
    _runFacts.modelMax = _sizing.max;
    _runFacts.scale = _scale;
    _runFacts.units = FileUnitText(_facts, _scale, _o.hasScale);
    _runFacts.declaredUnit = _facts.unit;
    _runFacts.scaleGiven = _o.hasScale;
    _runFacts.readerLines = FormatReaderFacts(_facts);
    _runFacts.levelsByDefault = _sizing.levelsByDefault;
    _runFacts.levelsForMemory = _sizing.levelsOfDefaultSize != 0;
    _runFacts.trianglesNonFinite = _survey.nonFinite;
    _times.phases.emplace_back("measure", MillisecondsSince(start));
    if (_sizing.levelsByDefault && !_o.quiet)
    {
        std::fprintf(stderr,
                     "voxelize: %s is %.6g mm across, too small for %.6g mm cells: using "
                     "--levels %d (cells of %.6g mm)\n",
                     InputName(), static_cast<double>(_sizing.extent),
                     static_cast<double>(DefaultSizeInMM()), kFallbackLevels,
                     static_cast<double>(_sizing.sizeInMM));
    }
    if (_sizing.levelsOfDefaultSize != 0)
    {
        std::fprintf(stderr,
                     "voxelize: %s at the default size would need %u levels, more than %s of "
                     "memory holds: using --levels %u (cells of %.6g mm)\n",
                     InputName(), _sizing.levelsOfDefaultSize,
                     FormatMemorySize(MemoryLimitOf(_o)).c_str(), _sizing.nbLevels,
                     static_cast<double>(_sizing.sizeInMM));
    }
}

void VoxeliseRun::GuardMemory()
{
    const Sizing& s = _sizing;
    const float extents[3] = {s.max.x - s.min.x, s.max.y - s.min.y, s.max.z - s.min.z};
    const float leafSide = std::ldexp(s.extent, -static_cast<int>(s.nbLevels));
    Require(GuardVoxelPass(MemoryLimitOf(_o), EstimateVoxelMemory(_survey, extents, leafSide),
                           s.nbLevels, _error),
            _error);
}

VoxelPassRequest PassRequestOf(const ToolOptions& o)
{
    return VoxelPassRequest{o.jobs, o.hasRoot, o.hasPartition, o.partitionDepth, o.partitionNumber};
}

void VoxeliseRun::VoxelPass()
{
    const Clock::time_point start = Clock::now();
    _scene.SetListener(&_listener);
    _record.inputName = InputName();
    _record.triangles = _scene.GetTriangleCount();
    _progress.Begin("voxels", _scene.GetTriangleCount());
    const VoxelPassPlan plan =
        PlanVoxelPass(PassRequestOf(_o), _scene.GetTriangleCount(), _sizing.nbLevels);
    TriangleSoup soup;
    const bool filled = RunVoxelPass(plan, *_scene.GetRoot(), _sizing.min, _sizing.max, _root,
                                     _record, soup, _times.voxelPass, _error);
    _progress.End();
    Require(filled, _error);
    CountTrianglesWithoutCells(plan, soup);
    _times.phases.emplace_back("voxels", MillisecondsSince(start));
    _record.sizeInMM = _sizing.sizeInMM;
    _record.nbLevels = _sizing.nbLevels;
    _record.center = _sizing.center;
    _record.halfSize = _sizing.halfSize;
}

// The same clamp the component's tree built on the same box.
QELVizVoxelTree::FaceClamp ClampOf(const Sizing& s)
{
    return QELVizVoxelTree::FaceClamp(s.min, s.max, s.center, s.halfSize,
                                      static_cast<int>(s.nbLevels));
}

void VoxeliseRun::CountTrianglesWithoutCells(const VoxelPassPlan& plan, TriangleSoup& soup)
{
    const Sizing& s = _sizing;
    const QELVizVoxelTree::FaceClamp clamp = ClampOf(s);
    const int levels = static_cast<int>(s.nbLevels);
    _progress.Begin("check", _scene.GetTriangleCount());
    // The partitioned pass's triangles are the ones a draw would give: walk them on its
    // workers, then free them, since nothing later needs them.
    const bool checked = plan.partitioned
                             ? CountTrianglesWithoutCell(soup, clamp, s.center, s.halfSize, levels,
                                                         plan.workers, _withoutCell)
                             : CountTrianglesWithoutCell(*_scene.GetRoot(), clamp, s.center,
                                                         s.halfSize, levels, _withoutCell);
    soup = TriangleSoup();
    _progress.End();
    if (!checked)
    {
        FailOutOfMemory();
    }
}

void VoxeliseRun::BoxPass()
{
    if (_o.octree == OctreeKind::kBox)
    {
        const Clock::time_point start = Clock::now();
        const Sizing& s = _sizing;
        const float leafHalfSize = std::ldexp(s.halfSize, -static_cast<int>(s.nbLevels));
        BoxPassResult box;
        _progress.Begin("box", _scene.GetTriangleCount());
        const bool boxed = RunBoxPass(*_scene.GetRoot(), ClampOf(s), s.center, s.halfSize,
                                      leafHalfSize, _root, box, _error);
        _progress.End();
        Require(boxed, _error);
        _record.hasBox = true;
        _record.boxMinHalfSize = leafHalfSize;
        _record.boxNormals = std::move(box.normals);
        _times.phases.emplace_back("box", MillisecondsSince(start));
    }
}

void VoxeliseRun::StreamRunRecord()
{
    _scene.SetListener(nullptr);
    QELHXBContainer* runContainer = _root.CreateChildContainer(kRunContainerName);
    Require(runContainer != nullptr, "cannot make the run record's container");
    ::StreamRunRecord(_record, *runContainer->GetStreamer());
}

bool VoxeliseRun::ModelMeetsRoot() const
{
    const float lo[3] = {_survey.min.x, _survey.min.y, _survey.min.z};
    const float hi[3] = {_survey.max.x, _survey.max.y, _survey.max.z};
    for (int axis = 0; axis < 3; ++axis)
    {
        if (hi[axis] < _o.rootCorner[axis] || lo[axis] > _o.rootCorner[axis] + _o.rootSide)
        {
            return false;
        }
    }
    return true;
}

void VoxeliseRun::ReadBack()
{
    _writeStart = Clock::now();
    if (!ReadVoxelResult(_root, _result, _error))
    {
        FailRun("the component's output does not read back: " + _error);
    }
    _runFacts.knowsTrianglesWithoutCell = true;
    _runFacts.trianglesWithoutCell = _withoutCell;
    if (_withoutCell == 0)
    {
        return;
    }
    bool anyCell = false;
    for (const unsigned int nodes : _result.tree.nbBoxes)
    {
        anyCell = anyCell || nodes > 0;
    }
    if (!anyCell && _o.hasRoot && !ModelMeetsRoot())
    {
        FailRun("the model lies wholly outside the --root cube: nothing to write");
    }
    Require(anyCell, "no triangle reached a cell (" + std::to_string(_withoutCell) +
                         " of positive area missed every cell): nothing to write");
    std::fprintf(
        stderr,
        "voxelize: warning: %llu of the model's triangles of positive area reached no cell\n",
        static_cast<unsigned long long>(_withoutCell));
}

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
    if (_o.up == 0 && !_o.quiet && FormatLeavesUpOpen(_o.input) && DrawsUpright(_o))
    {
        std::fprintf(stderr,
                     "voxelize: %s does not say which axis is up: drawn z-up, --up y for "
                     "a y-up scan\n",
                     InputName());
    }
    std::vector<PendingFile> files(1);
    files[0].path = _o.output;
    if (!_root.Serialize(files[0].bytes, &_error))
    {
        FailRun("cannot save the container: " + _error);
    }
    Require(BuildExports(ExportRequestOf(_o), _result, _progress, files, _error), _error);
    SummaryOutputs outputs;
    _times.phases.emplace_back("write", 0.0);
    Require(_writer.Write(files, outputs, _error), _error);
    _times.phases.back().second = MillisecondsSince(_writeStart);
    _report.Succeeded(_result, _times, outputs, _runFacts, _writer.ToStandardOutput());
}

} // namespace

void RunVoxelise(const ToolOptions& options, RunReport& report)
{
    VoxeliseRun(options, report).Run();
}
