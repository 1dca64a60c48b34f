/*
 * Takes one model from its source to a voxel container in memory. Loading settles the scale,
 * measuring settles the box and the number of levels, and the passes then write into _root with
 * that sizing. The run record is streamed before the container is read back into _result; the
 * interior and the clash report work from that result, and what they or the attributes store is
 * added to _root afterwards. Steps hand their state on through members rather than arguments, so
 * they depend on the order Run() gives them. A step that fails leaves by exception, usually with
 * its text in _error.
 */
#include "pipeline/VoxelisePipeline.h"

#include "base/Failure.h"
#include "base/ParallelFor.h"
#include "base/Progress.h"
#include "base/UsableCores.h"
#include "clash/ClashCells.h"
#include "clash/ClashPairs.h"
#include "clash/ClashSection.h"
#include "clash/PartCapture.h"
#include "fill/InteriorFill.h"
#include "output/ReaderSummary.h"
#include "pass/BoxPass.h"
#include "pass/CellAttributePass.h"
#include "pass/CellAttributeTable.h"
#include "pass/CellReach.h"
#include "pass/MemoryGuard.h"
#include "pass/PartitionedPass.h"
#include "pass/SizingRule.h"
#include "pass/VoxelPass.h"
#include "result/AttributeSection.h"
#include "result/PartTree.h"
#include "scene/EnclosedVolume.h"
#include "scene/SampleScene.h"
#include "scene/SceneBuild.h"
#include "scene/TriangleCapture.h"

#include "QELGroupRep.h"
#include "QELVizVoxelRender.h"
#include "QELVizVoxelTree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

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
    // The model request came in by value, so the source's own copy keeps the meshing it had.
    const SizingRequest& s = request.sizing;
    // A size of 0 tells the mesher that none was asked for; the levels and the default size go
    // along beside it.
    model.meshing.sizeInMM = s.hasSize ? static_cast<double>(s.sizeInMM) : 0.0;
    model.meshing.levels = s.levels;
    model.meshing.defaultSizeInMM = static_cast<double>(DefaultSizeInMM());
    model.meshing.scale = static_cast<double>(request.scale);
    model.meshing.volume = request.fill;
    // Only an explicit --jobs 1 turns parallel meshing off; 0, the automatic choice, leaves it on.
    model.meshing.parallel = request.pass.jobs != 1;
    model.textures = request.attributes;
    return model;
}

// A part's name: its node's path of node indices from the top, "0/3/4".
std::string NodePath(const std::vector<std::int32_t>& parents, std::int32_t node)
{
    // Built from the leaf upwards, each ancestor inserted in front, until a negative parent marks
    // the top. With parents[4] = 3, parents[3] = 0 and parents[0] = -1, node 4 gives "4", then
    // "3/4", then "0/3/4". The node must be a valid index, and the parents must hold no cycle or
    // the walk would not end.
    std::string path = std::to_string(node);
    for (std::int32_t up = parents[static_cast<std::size_t>(node)]; up >= 0;
         up = parents[static_cast<std::size_t>(up)])
    {
        path.insert(0, std::to_string(up) + "/");
    }
    return path;
}

// Each part's node path and the file's names of it; the built-in sample's nodes have none.
void NameParts(const std::vector<std::int32_t>& nodes, const std::vector<std::int32_t>& parents,
               const ScenePartSource& names, ClashReport& report)
{
    // Both lists grow by one entry per node, so report.parts[i] and report.names[i] describe the
    // same part, in the order of `nodes`.
    for (const std::int32_t node : nodes)
    {
        report.parts.push_back(NodePath(parents, node));
        // A node past the end of the names gets an empty CellPart instead of an out-of-range
        // lookup.
        const bool named = static_cast<std::size_t>(node) < names.nodes.size();
        const CellPart part =
            named ? NamedPart(names, static_cast<std::uint32_t>(node)) : CellPart();
        report.names.push_back(ClashPartName{part.path, part.name});
    }
}

// Each part's number among the cells' parts, which are the nodes that draw an instance, in
// node order; 0 where its node draws none.
std::vector<std::uint32_t> CellPartNumbers(const std::vector<std::int32_t>& nodes,
                                           const ScenePartSource& source)
{
    // Works in two sweeps: first mark the nodes that draw, then turn the marks into running
    // numbers. With five nodes and instances on 1, 3 and 3, the marks 0 1 0 1 0 become 0 1 0 2 0,
    // so asking for nodes {3, 1} returns {2, 1}. A node with several instances still counts once.
    std::vector<std::uint32_t> number(source.nodes.size(), 0);
    for (const ScenePartSource::Instance& instance : source.instances)
    {
        if (instance.node < number.size())
        {
            number[instance.node] = 1;
        }
    }
    std::uint32_t next = 0;
    for (std::uint32_t& n : number)
    {
        // The increment comes before the value is taken, so numbering starts at 1 and 0 stays free
        // to mean a node without instances.
        n = n != 0 ? ++next : 0;
    }
    std::vector<std::uint32_t> parts;
    for (const std::int32_t node : nodes)
    {
        const auto at = static_cast<std::size_t>(node);
        // The result lines up with `nodes`, one number each; a node outside the source's range
        // also gets 0.
        parts.push_back(at < number.size() ? number[at] : 0);
    }
    return parts;
}

// Parts by triangles, most first, so the last a worker takes are small.
std::vector<std::size_t> LargestPartsFirst(const PartTriangles& parts)
{
    // Returns indices and leaves the parts where they are, since other lists refer to them by
    // position. Parts of 3, 9 and 6 floats give the order 1, 2, 0.
    std::vector<std::size_t> order(parts.vertices.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The stable sort keeps parts of equal size in their original order, so the schedule is the
    // same on each run.
    std::stable_sort(order.begin(), order.end(),
                     [&parts](std::size_t a, std::size_t b)
                     { return parts.vertices[a].size() > parts.vertices[b].size(); });
    return order;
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
    // The kind of render tells which pass is drawing. Renders of other kinds leave both the bar
    // and the runs untouched.
    const bool captured = dynamic_cast<TriangleCapture*>(&render) != nullptr;
    if (captured && runs != nullptr)
    {
        // The soup is read only while `runs` is set, so the two pointers have to be set together,
        // as VoxelPass does.
        runs->Note(soup->Size(), instance);
    }
    if (captured || dynamic_cast<QELVizVoxelRender*>(&render) != nullptr)
    {
        _progress.Advance(triangles);
    }
}

// The request, the source and the progress are held by reference and must outlive the pipeline.
// The source is also changed by the run: VoxelPass moves its triangles out.
VoxelisePipeline::VoxelisePipeline(const VoxeliseRequest& request, SceneSource& source,
                                   Progress& progress)
    : _request(request), _source(source), _progress(progress), _listener(progress),
      _root("QELVizVoxels")
{
}

const char* VoxelisePipeline::InputName() const
{
    // The pointer returned for a file, arrays or triangles points into the source's own string, so
    // it is good only while that string is unchanged. The sample leaves the switch for the fixed
    // name below.
    switch (_source.kind)
    {
    case SceneSource::Kind::kFile:
        return _source.model.path.c_str();
    case SceneSource::Kind::kArrays:
    case SceneSource::Kind::kTriangles:
        return _source.name.c_str();
    case SceneSource::Kind::kSample:
        break;
    }
    return kSampleName;
}

void VoxelisePipeline::LoadScene()
{
    const Clock::time_point start = Clock::now();
    // The scene starts on the requested scale because a file's declared unit is known only after
    // the load; SetScale below puts the final one in.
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
    else if (FromTriangles())
    {
        // Neither the box pass nor the interior can take them: both draw the scene.
        Require(!_request.box && !_request.fill, "triangles without a scene take no box or fill");
        // Set ahead of the test, this text is used only if the Require below fails; `loaded` is
        // simply whether there is at least one triangle.
        _error = "the model holds no triangles";
        // Counted now because VoxelPass later moves the triangles out of the source, while
        // TriangleCount() is still needed for the check and the clash estimate.
        _sourceTriangles = _source.triangles.Size();
        loaded = _sourceTriangles > 0;
    }
    else
    {
        loaded = BuildSampleScene(_scene, _error);
    }
    Require(loaded, _error);
    // Reached only once the load has succeeded, so a caller that catches a failure can tell from
    // SceneLoaded() whether the input was at fault.
    _sceneLoaded = true;
    // The file's declared unit gives the scale unless --scale does.
    _scale = _request.hasScale || !fromFile ? _request.scale : FileUnitScale(_facts);
    _scene.SetScale(_scale);
    // A CAD file's meshing is a phase of its own, inside the load.
    const double loadMilliseconds = MillisecondsSince(start);
    // The meshing time is taken out so that it is not counted twice: 900 ms in all with 300 ms of
    // meshing is reported as 600 for the load and 300 for the mesh.
    _times.phases.emplace_back("load", loadMilliseconds - _facts.meshMilliseconds);
    if (_facts.format == "cad")
    {
        _times.phases.emplace_back("mesh", _facts.meshMilliseconds);
    }
}

void VoxelisePipeline::MeasureAndSize()
{
    const Clock::time_point start = Clock::now();
    if (FromTriangles())
    {
        _survey = SurveyTriangles(_source.triangles);
    }
    else
    {
        // A single partition is one thread's work (--partition), the survey included.
        const unsigned int workers =
            _request.pass.hasPartition ? 1u : PassWorkers(_request.pass, _scene.GetTriangleCount());
        _survey = SurveyModel(*_scene.GetRoot(), workers);
    }
    // An incomplete survey is treated as memory running out, before its box can be used for
    // sizing.
    if (!_survey.complete)
    {
        FailOutOfMemory();
    }
    // The caller's request is const, so a copy takes the fields that only the pipeline knows: the
    // scale settled by the load, the memory room and whether attributes are wanted.
    SizingRequest sizing = _request.sizing;
    sizing.scale = ScaleUsed{_scale, _request.hasScale};
    sizing.memoryRoom = MemoryRoom(MemoryLimit());
    sizing.attributes = _request.attributes;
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
    // `quiet` holds back this note only; the one about memory below is printed regardless.
    if (_sizing.levelsByDefault && !_request.quiet)
    {
        std::fprintf(stderr,
                     "voxelize: %s is %.6g mm across, too small for %.6g mm cells: using "
                     "--levels %d (cells of %.6g mm)\n",
                     InputName(), static_cast<double>(_sizing.extent),
                     static_cast<double>(DefaultSizeInMM()), kFallbackLevels,
                     static_cast<double>(_sizing.sizeInMM));
    }
    // A nonzero value means the default size was given up for memory, and holds the number of
    // levels it would have needed.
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

std::uint64_t VoxelisePipeline::TriangleCount() const
{
    // The source's triangles may already have been moved away, so the count saved by LoadScene is
    // used rather than the soup's present size.
    return FromTriangles() ? _sourceTriangles : _scene.GetTriangleCount();
}

std::uint64_t VoxelisePipeline::MemoryLimit() const
{
    return _request.maxMemory != 0 ? _request.maxMemory : DefaultMemoryLimit();
}

void VoxelisePipeline::GuardMemory()
{
    const Sizing& s = _sizing;
    const float extents[3] = {s.max.x - s.min.x, s.max.y - s.min.y, s.max.z - s.min.z};
    // ldexp with a negative exponent divides by a power of two: an extent of 1024 at 8 levels
    // gives a side of 1024 / 256 = 4.
    const float leafSide = std::ldexp(s.extent, -static_cast<int>(s.nbLevels));
    const bool attributes = _request.attributes;
    // The refusal is stored before Require throws, so MemoryRefused() can still tell a caller that
    // this was the reason.
    _memoryRefused =
        !GuardVoxelPass(MemoryLimit(), EstimateVoxelMemory(_survey, extents, leafSide, attributes),
                        s.nbLevels, attributes, _error);
    Require(!_memoryRefused, _error);
}

void VoxelisePipeline::VoxelPass()
{
    const Clock::time_point start = Clock::now();
    // The listener stays on through the box pass and is taken off in StreamRunRecord.
    _scene.SetListener(&_listener);
    _record.inputName = InputName();
    _record.triangles = TriangleCount();
    _progress.Begin("voxels", TriangleCount());
    // The plan is kept in a member because Clash later reads its partition and whether the run is
    // mergeable.
    _plan = PlanVoxelPass(_request.pass, TriangleCount(), _sizing.nbLevels);
    VoxelPassPlan& plan = _plan;
    TriangleSoup soup;
    PartTree keys;
    if (_request.attributes)
    {
        // The listener now points at a local soup. Clearing `runs` after the pass keeps Drawn from
        // reading that soup once this function has returned.
        _listener.runs = &_drawRuns;
        _listener.soup = &soup;
    }
    if (FromTriangles())
    {
        // The partitioned pass builds the component's tree, byte for byte, from them.
        plan.partitioned = true;
        // The move avoids holding the triangles twice and leaves the source spent, so the same
        // source cannot feed a second run.
        soup = std::move(_source.triangles);
    }
    const bool filled =
        RunVoxelPass(plan, *_scene.GetRoot(), _sizing.min, _sizing.max, _root, _record, soup,
                     _times.voxelPass, _error, _request.attributes ? &keys : nullptr);
    _listener.runs = nullptr;
    _progress.End();
    Require(filled, _error);
    // The phase is closed here, so the attribute walk, which times itself, is not counted in it.
    _times.phases.emplace_back("voxels", MillisecondsSince(start));
    if (_request.attributes)
    {
        // Has to come before the check below, which empties the soup that the winners' keys index
        // into.
        FindAttributes(plan, keys, soup);
    }
    CountTrianglesWithoutCells(plan, soup);
    // The record gets its sizing here, in time for StreamRunRecord to write it.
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
    // The tree alone has winners for its nodes; this second walk over the same triangles, with the
    // same clamp, finds those of the finest cells. A false return is taken as memory running out.
    if (!FindFinestWinners(keys, soup, ClampOf(s), s.center, s.halfSize,
                           static_cast<int>(s.nbLevels), plan.workers, finest.keys, finest.weights))
    {
        FailOutOfMemory();
    }
    _attributeKeys = BuildCellKeys(keys, finest, _drawRuns, _scene.Parts(),
                                   CellGeometry{s.center, s.halfSize, soup});
    // The keys are kept beside the attributes made from them, because a mergeable run stores both.
    _attributes = AttributesFromKeys(_attributeKeys);
    _times.phases.emplace_back("attributes", MillisecondsSince(start));
}

void VoxelisePipeline::CountTrianglesWithoutCells(const VoxelPassPlan& plan, TriangleSoup& soup)
{
    const Sizing& s = _sizing;
    // The check must use the same clamp and level count as the pass, or it would count misses
    // against a different set of cells.
    const QELVizVoxelTree::FaceClamp clamp = ClampOf(s);
    const int levels = static_cast<int>(s.nbLevels);
    _progress.Begin("check", TriangleCount());
    // The partitioned pass's triangles are the ones a draw would give: walk them on its
    // workers, then free them, since nothing later needs them.
    const bool checked = plan.partitioned
                             ? CountTrianglesWithoutCell(soup, clamp, s.center, s.halfSize, levels,
                                                         plan.workers, _withoutCell)
                             : CountTrianglesWithoutCell(*_scene.GetRoot(), clamp, s.center,
                                                         s.halfSize, levels, _withoutCell);
    soup = TriangleSoup();
    _progress.End();
    // Looked at only after the soup is emptied and the bar is closed, so both happen on failure
    // too.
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
    // The root's half size halved once per level: 512 at 8 levels gives 2. The same value goes
    // into the record as the box pass's smallest half size.
    const float leafHalfSize = std::ldexp(s.halfSize, -static_cast<int>(s.nbLevels));
    BoxPassResult box;
    _progress.Begin("box", _scene.GetTriangleCount());
    const bool boxed = RunBoxPass(*_scene.GetRoot(), ClampOf(s), s.center, s.halfSize, leafHalfSize,
                                  _root, box, _error);
    _progress.End();
    Require(boxed, _error);
    // These fields reach the container only through the run record, so the box pass must come
    // before StreamRunRecord.
    _record.hasBox = true;
    _record.boxMinHalfSize = leafHalfSize;
    _record.boxNormals = std::move(box.normals);
    _times.phases.emplace_back("box", MillisecondsSince(start));
}

void VoxelisePipeline::StreamRunRecord()
{
    // The interior and clash steps go back to the scene later; without a listener their draws
    // cannot move the progress bar.
    _scene.SetListener(nullptr);
    // By now the passes have filled the record, and a later change to it would not reach the
    // container. The call below needs its leading :: because the plain name would find this member
    // function.
    QELHXBContainer* runContainer = _root.CreateChildContainer(kRunContainerName);
    Require(runContainer != nullptr, "cannot make the run record's container");
    ::StreamRunRecord(_record, *runContainer->GetStreamer());
}

bool VoxelisePipeline::ModelMeetsRoot() const
{
    // Compares two boxes, axis by axis; a gap on one axis is enough to part them. Touching counts
    // as meeting: with a corner at 0 and a side of 100, a model from 100 to 150 meets the cube and
    // one from 101 to 150 does not.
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
    // Started before the read-back so that the write phase includes it.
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
    // One node on one level is enough to show that the result is not empty.
    bool anyCell = false;
    for (const unsigned int nodes : _result.tree.nbBoxes)
    {
        anyCell = anyCell || nodes > 0;
    }
    // Tested before the general failure below so that a misplaced --root gets its own message.
    if (!anyCell && _request.sizing.hasRoot && !ModelMeetsRoot())
    {
        FailRun("the model lies wholly outside the --root cube: nothing to write");
    }
    Require(anyCell, "no triangle reached a cell (" + std::to_string(_withoutCell) +
                         " of positive area missed every cell): nothing to write");
    // Reached only when some cells exist, so missed triangles are a warning here and not a
    // failure.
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
    // Works on the tree that ReadBack put in _result. The :: picks the free function over this
    // member of the same name.
    _result.interior = ::FillInterior(_result.tree);
    StoreInterior(_result.interior, _root);
    if (_facts.hasSolidVolume)
    {
        // The reader's volume is in unscaled units, and a length scale acts on volume by its cube:
        // 2 mm3 at a scale of 10 becomes 2000 mm3.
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
    // The keys are stored only for a run that will be merged. The sections are written first
    // because the next line moves the attributes into the result and leaves the member spent.
    StoreAttributeSections(_attributes, _record.mergeable ? &_attributeKeys : nullptr, _root);
    _result.attributes = std::move(_attributes);
}

// A lower bound of what the clash report holds at once: every triangle once more, and
// a run of the part solids per finest cell of the run.
void VoxelisePipeline::GuardClash() const
{
    // One million triangles and two million finest cells give 36,000,000 + 32,000,000 = 68,000,000
    // bytes. The cell count comes from the result, so this can run only after ReadBack; the cast
    // keeps the product in 64 bits.
    const std::uint64_t estimate =
        36u * TriangleCount() + 16u * static_cast<std::uint64_t>(FinestCellCount(_result));
    const std::uint64_t room = MemoryRoom(MemoryLimit());
    Require(estimate <= room, "--clash needs at least " + FormatMemorySize(estimate) +
                                  ", more than the " + FormatMemorySize(room) +
                                  " left under the memory limit (--max-memory)");
}

// The finest cells the run's report counts: the root cube's, or one partition's.
CellBox VoxelisePipeline::ClashCells() const
{
    const unsigned int n = _sizing.nbLevels;
    // Depth 0 makes the loop below do nothing, so a run that is not a single partition gets the
    // whole root.
    const unsigned int depth = _plan.single ? _plan.depth : 0;
    const Partition partition{depth, _plan.number};
    CellBox cells;
    for (unsigned int d = 0; d < depth; ++d)
    {
        for (int a = 0; a < 3; ++a)
        {
            // Each octant adds one binary digit per axis, bit 0 for x, 1 for y and 2 for z, the
            // first octant ending up most significant. Octants 5 then 1 give x = 11b = 3, y = 0
            // and z = 10b = 2.
            cells.low[a] = (cells.low[a] << 1) | ((partition.Octant(d) >> a) & 1u);
        }
    }
    for (int a = 0; a < 3; ++a)
    {
        // Goes from partition units to finest cells. With 5 levels and depth 2 the shift is 3, so
        // the corner (3, 0, 2) becomes (24, 0, 16), and the inclusive high corner is (31, 7, 23).
        // The depth must not exceed the number of levels.
        cells.low[a] <<= n - depth;
        cells.high[a] = cells.low[a] + ((1u << (n - depth)) - 1u);
    }
    return cells;
}

// Whether a part's triangles come within two finest cells of `cells`: a part farther off
// has no cell there.
bool VoxelisePipeline::MeetsClashCells(const std::vector<float>& vertices,
                                       const CellBox& cells) const
{
    const Sizing& s = _sizing;
    // Side of a finest cell: a half size of 512 at 5 levels gives 1024 / 32 = 32.
    const float side = std::ldexp(2.0f * s.halfSize, -static_cast<int>(s.nbLevels));
    for (int a = 0; a < 3; ++a)
    {
        const float rootLow = s.center[a] - s.halfSize;
        const float low = rootLow + static_cast<float>(cells.low[a]) * side - 2.0f * side;
        // `high` is inclusive, so one is added to reach the far face of the last cell before the
        // margin. With a centre of 0, a half size of 512 and cells 24 to 31 of side 32, the bounds
        // are 192 and 576.
        const float high = rootLow + static_cast<float>(cells.high[a] + 1u) * side + 2.0f * side;
        bool meets = false;
        for (std::size_t i = static_cast<std::size_t>(a); i < vertices.size() && !meets; i += 3)
        {
            meets = !(vertices[i] < low) && !(vertices[i] > high);
        }
        if (!meets)
        {
            return false;
        }
    }
    return true;
}

// Each part's solid on its own, then the pairs whose solids share cells; a run a merge
// joins keeps the counts in a section of their own.
void VoxelisePipeline::Clash()
{
    if (!_request.clash)
    {
        return;
    }
    const Clock::time_point start = Clock::now();
    // The level limit and the memory estimate are both tested before the triangles are captured,
    // so a refused report costs little.
    Require(_sizing.nbLevels <= kClashMaxLevels,
            "--clash works to " + std::to_string(kClashMaxLevels) + " levels, not " +
                std::to_string(_sizing.nbLevels));
    GuardClash();
    const std::vector<std::int32_t>& parents = _scene.NodeParents();
    PartTriangles parts = CapturePartTriangles(*_scene.GetRoot(), parents.size());
    const unsigned int workers =
        _request.pass.jobs > 0 ? static_cast<unsigned int>(_request.pass.jobs) : UsableCores();
    const std::vector<std::size_t> order = LargestPartsFirst(parts);
    const CellBox cells = ClashCells();
    // Sized up front so that each worker writes to its own slot without a lock. Slots follow the
    // part's index, not the order of work, which keeps them in line with the captured parts.
    std::vector<PartSolid> solids(order.size());
    _progress.Begin("clash", order.size());
    const bool made =
        ParallelFor(order.size(), workers,
                    [&](std::size_t i)
                    {
                        // `i` is a place in the schedule and `p` the part itself; mixing them
                        // would put a solid under another part's name.
                        const std::size_t p = order[i];
                        if (MeetsClashCells(parts.vertices[p], cells))
                        {
                            solids[p] = MakePartSolid(parts.vertices[p], _sizing.min, _sizing.max);
                        }
                        // Swapping with an empty vector gives the memory back at once, where
                        // clear() would keep the capacity; the triangles thus shrink while the
                        // solids grow.
                        std::vector<float>().swap(parts.vertices[p]);
                        return true;
                    });
    _progress.End();
    // The body returns true each time, so a false here comes from the parallel loop itself and is
    // treated as memory running out.
    if (!made)
    {
        FailOutOfMemory();
    }
    ClashReport& report = _runFacts.clash;
    report.present = true;
    const double side = FinestCellSize(_result.tree);
    report.cellVolume = side * side * side;
    NameParts(parts.nodes, parents, _scene.Parts(), report);
    // Takes the solids of all parts, so it starts only after the loop is done. The pairs go into
    // the report before it is handed to KeepSharedCells and StoreClash.
    FindClashes(solids, cells, workers, report.pairs, report.pairsChecked);
    if (_request.clashCells > 0)
    {
        KeepSharedCells(solids, cells, workers, _request.clashCells, report);
        // Numbered from the same node list as the names, so entry i of each belongs to the same
        // part.
        report.cellParts = CellPartNumbers(parts.nodes, _scene.Parts());
    }
    if (_plan.mergeable)
    {
        StoreClash(report, _root);
    }
    _times.phases.emplace_back("clash", MillisecondsSince(start));
}

void VoxelisePipeline::Serialize(std::vector<unsigned char>& bytes)
{
    // Run() does not call this: the caller does so afterwards, so that the interior, attribute and
    // clash sections added to _root late in the run are in the bytes.
    if (!_root.Serialize(bytes, &_error))
    {
        FailRun("cannot save the container: " + _error);
    }
}
