#include "pipeline/VoxelisePipeline.h"

#include "base/Failure.h"
#include "base/Progress.h"
#include "fill/InteriorFill.h"
#include "output/ReaderSummary.h"
#include "pass/BoxPass.h"
#include "pass/CellAttributePass.h"
#include "pass/CellAttributeTable.h"
#include "pass/CellReach.h"
#include "pass/MemoryGuard.h"
#include "pass/PartitionedPass.h"
#include "pass/SizingRule.h"
#include "result/AttributeSection.h"
#include "scene/EnclosedVolume.h"
#include "scene/SampleScene.h"
#include "scene/SceneBuild.h"
#include "scene/TriangleCapture.h"

#include "QELGroupRep.h"
#include "QELVizVoxelRender.h"
#include "QELVizVoxelTree.h"

#include <cmath>
#include <cstdio>

namespace
{

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A file's meshing follows the cells asked for.
ModelRequest WithMeshing(ModelRequest model, const VoxeliseRequest& request)
{
    const SizingRequest& s = request.sizing;
    model.meshing.sizeInMM = s.hasSize ? static_cast<double>(s.sizeInMM) : 0.0;
    model.meshing.levels = s.levels;
    model.meshing.defaultSizeInMM = static_cast<double>(DefaultSizeInMM());
    model.meshing.scale = static_cast<double>(request.scale);
    model.meshing.volume = request.fill;
    return model;
}

// The same clamp the component's tree built on the same box.
QELVizVoxelTree::FaceClamp ClampOf(const Sizing& s)
{
    return QELVizVoxelTree::FaceClamp(s.min, s.max, s.center, s.halfSize,
                                      static_cast<int>(s.nbLevels));
}

} // namespace

// Advances the bar for instances drawn into the passes that do the voxel work.
void VoxelisePipeline::PassProgress::Drawn(QELRender& render, std::uint64_t triangles,
                                           std::uint32_t instance)
{
    const bool captured = dynamic_cast<TriangleCapture*>(&render) != nullptr;
    if (captured && runs != nullptr)
    {
        runs->Note(soup->Size(), instance);
    }
    if (captured || dynamic_cast<QELVizVoxelRender*>(&render) != nullptr)
    {
        _progress.Advance(triangles);
    }
}

VoxelisePipeline::VoxelisePipeline(const VoxeliseRequest& request, SceneSource& source,
                                   Progress& progress)
    : _request(request), _source(source), _progress(progress), _listener(progress),
      _root("QELVizVoxels")
{
}

const char* VoxelisePipeline::InputName() const
{
    switch (_source.kind)
    {
    case SceneSource::Kind::kFile:
        return _source.model.path.c_str();
    case SceneSource::Kind::kArrays:
        return _source.name.c_str();
    case SceneSource::Kind::kSample:
        break;
    }
    return kSampleName;
}

void VoxelisePipeline::LoadScene()
{
    const Clock::time_point start = Clock::now();
    if (!_scene.Begin(_request.scale))
    {
        FailOutOfMemory();
    }
    const bool fromFile = _source.kind == SceneSource::Kind::kFile;
    bool loaded = false;
    if (fromFile)
    {
        loaded = LoadModel(WithMeshing(_source.model, _request), _scene, _facts, _progress, _error);
    }
    else if (_source.kind == SceneSource::Kind::kArrays)
    {
        loaded = BuildScene(_source.arrays, _scene, _error);
    }
    else
    {
        loaded = BuildSampleScene(_scene, _error);
    }
    Require(loaded, _error);
    _sceneLoaded = true;
    // The file's declared unit gives the scale unless --scale does.
    _scale = _request.hasScale || !fromFile ? _request.scale : FileUnitScale(_facts);
    _scene.SetScale(_scale);
    // A CAD file's meshing is a phase of its own, inside the load.
    const double loadMilliseconds = MillisecondsSince(start);
    _times.phases.emplace_back("load", loadMilliseconds - _facts.meshMilliseconds);
    if (_facts.format == "cad")
    {
        _times.phases.emplace_back("mesh", _facts.meshMilliseconds);
    }
}

void VoxelisePipeline::MeasureAndSize()
{
    const Clock::time_point start = Clock::now();
    _survey = SurveyModel(*_scene.GetRoot());
    if (!_survey.complete)
    {
        FailOutOfMemory();
    }
    SizingRequest sizing = _request.sizing;
    sizing.scale = ScaleUsed{_scale, _request.hasScale};
    sizing.memoryRoom = MemoryRoom(MemoryLimit());
    Require(SizeVoxelisation(sizing, _survey, _sizing, _error), _error);
    _runFacts.fromModel = true;
    _runFacts.modelMin = _sizing.min;
    _runFacts.modelMax = _sizing.max;
    _runFacts.scale = _scale;
    _runFacts.units = FileUnitText(_facts, _scale, _request.hasScale);
    _runFacts.declaredUnit = _facts.unit;
    _runFacts.scaleGiven = _request.hasScale;
    _runFacts.readerLines = FormatReaderFacts(_facts);
    _runFacts.reader = _facts;
    _runFacts.levelsByDefault = _sizing.levelsByDefault;
    _runFacts.levelsForMemory = _sizing.levelsOfDefaultSize != 0;
    _runFacts.trianglesNonFinite = _survey.nonFinite;
    _times.phases.emplace_back("measure", MillisecondsSince(start));
    if (_sizing.levelsByDefault && !_request.quiet)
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
                     FormatMemorySize(MemoryLimit()).c_str(), _sizing.nbLevels,
                     static_cast<double>(_sizing.sizeInMM));
    }
}

std::uint64_t VoxelisePipeline::MemoryLimit() const
{
    return _request.maxMemory != 0 ? _request.maxMemory : DefaultMemoryLimit();
}

void VoxelisePipeline::GuardMemory()
{
    const Sizing& s = _sizing;
    const float extents[3] = {s.max.x - s.min.x, s.max.y - s.min.y, s.max.z - s.min.z};
    const float leafSide = std::ldexp(s.extent, -static_cast<int>(s.nbLevels));
    _memoryRefused = !GuardVoxelPass(MemoryLimit(), EstimateVoxelMemory(_survey, extents, leafSide),
                                     s.nbLevels, _error);
    Require(!_memoryRefused, _error);
}

void VoxelisePipeline::VoxelPass()
{
    const Clock::time_point start = Clock::now();
    _scene.SetListener(&_listener);
    _record.inputName = InputName();
    _record.triangles = _scene.GetTriangleCount();
    _progress.Begin("voxels", _scene.GetTriangleCount());
    const VoxelPassPlan plan =
        PlanVoxelPass(_request.pass, _scene.GetTriangleCount(), _sizing.nbLevels);
    TriangleSoup soup;
    PartTree keys;
    if (_request.attributes)
    {
        _listener.runs = &_drawRuns;
        _listener.soup = &soup;
    }
    const bool filled =
        RunVoxelPass(plan, *_scene.GetRoot(), _sizing.min, _sizing.max, _root, _record, soup,
                     _times.voxelPass, _error, _request.attributes ? &keys : nullptr);
    _listener.runs = nullptr;
    _progress.End();
    Require(filled, _error);
    _times.phases.emplace_back("voxels", MillisecondsSince(start));
    if (_request.attributes)
    {
        FindAttributes(plan, keys, soup);
    }
    CountTrianglesWithoutCells(plan, soup);
    _record.sizeInMM = _sizing.sizeInMM;
    _record.nbLevels = _sizing.nbLevels;
    _record.center = _sizing.center;
    _record.halfSize = _sizing.halfSize;
}

// Each finest cell's winner, walked over the pass's triangles, then every cell's part and
// colour; the section is stored once the container is read back.
void VoxelisePipeline::FindAttributes(const VoxelPassPlan& plan, const PartTree& keys,
                                      const TriangleSoup& soup)
{
    const Clock::time_point start = Clock::now();
    const Sizing& s = _sizing;
    FinestWinners finest;
    if (!FindFinestWinners(keys, soup, ClampOf(s), s.center, s.halfSize,
                           static_cast<int>(s.nbLevels), plan.workers, finest.keys, finest.weights))
    {
        FailOutOfMemory();
    }
    _attributeKeys = BuildCellKeys(keys, finest, _drawRuns, _scene.Parts(),
                                   CellGeometry{s.center, s.halfSize, soup});
    _attributes = AttributesFromKeys(_attributeKeys);
    _times.phases.emplace_back("attributes", MillisecondsSince(start));
}

void VoxelisePipeline::CountTrianglesWithoutCells(const VoxelPassPlan& plan, TriangleSoup& soup)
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

void VoxelisePipeline::BoxPass()
{
    if (!_request.box)
    {
        return;
    }
    const Clock::time_point start = Clock::now();
    const Sizing& s = _sizing;
    const float leafHalfSize = std::ldexp(s.halfSize, -static_cast<int>(s.nbLevels));
    BoxPassResult box;
    _progress.Begin("box", _scene.GetTriangleCount());
    const bool boxed = RunBoxPass(*_scene.GetRoot(), ClampOf(s), s.center, s.halfSize, leafHalfSize,
                                  _root, box, _error);
    _progress.End();
    Require(boxed, _error);
    _record.hasBox = true;
    _record.boxMinHalfSize = leafHalfSize;
    _record.boxNormals = std::move(box.normals);
    _times.phases.emplace_back("box", MillisecondsSince(start));
}

void VoxelisePipeline::StreamRunRecord()
{
    _scene.SetListener(nullptr);
    QELHXBContainer* runContainer = _root.CreateChildContainer(kRunContainerName);
    Require(runContainer != nullptr, "cannot make the run record's container");
    ::StreamRunRecord(_record, *runContainer->GetStreamer());
}

bool VoxelisePipeline::ModelMeetsRoot() const
{
    const SizingRequest& s = _request.sizing;
    const float lo[3] = {_survey.min.x, _survey.min.y, _survey.min.z};
    const float hi[3] = {_survey.max.x, _survey.max.y, _survey.max.z};
    for (int axis = 0; axis < 3; ++axis)
    {
        if (hi[axis] < s.rootCorner[axis] || lo[axis] > s.rootCorner[axis] + s.rootSide)
        {
            return false;
        }
    }
    return true;
}

void VoxelisePipeline::ReadBack()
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
    if (!anyCell && _request.sizing.hasRoot && !ModelMeetsRoot())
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

// The interior of the surface read back, stored beside it, and the volume the model's own
// triangles enclose, for the summary to set against the solid.
void VoxelisePipeline::FillInterior()
{
    if (!_request.fill)
    {
        return;
    }
    const Clock::time_point start = Clock::now();
    _result.interior = ::FillInterior(_result.tree);
    StoreInterior(_result.interior, _root);
    if (_facts.hasSolidVolume)
    {
        const double scale = static_cast<double>(_scale);
        _runFacts.modelVolume = _facts.solidVolumeMM3 * scale * scale * scale;
        _runFacts.modelVolumeOfSolids = true;
    }
    else if (!EnclosedVolume(*_scene.GetRoot(), _runFacts.modelVolume))
    {
        FailOutOfMemory();
    }
    _runFacts.knowsModelVolume = true;
    _times.phases.emplace_back("fill", MillisecondsSince(start));
}

void VoxelisePipeline::StoreAttributes()
{
    if (!_request.attributes)
    {
        return;
    }
    StoreAttributeSections(_attributes, _record.mergeable ? &_attributeKeys : nullptr, _root);
    _result.attributes = std::move(_attributes);
}

void VoxelisePipeline::Serialize(std::vector<unsigned char>& bytes)
{
    if (!_root.Serialize(bytes, &_error))
    {
        FailRun("cannot save the container: " + _error);
    }
}
