// The merge command: reads every part whole and checks it (its representation,
// its run record, the agreement of the two) before anything is merged, refuses
// parts of other roots, sizes or level counts and overlapping partitions, then
// merges their trees in memory and writes the one output file whole.
#include "commands/MergeCommand.h"

#include "QELHXBContainer.h"
#include "QELStreamer.h"
#include "QELVizVoxelRep.h"
#include "base/Failure.h"
#include "clash/ClashSection.h"
#include "cli/ToolOptions.h"
#include "commands/SavedClash.h"
#include "fill/InteriorFill.h"
#include "output/ClashSummary.h"
#include "output/Summary.h"
#include "output/ToolOutputs.h"
#include "pass/PartitionedPass.h"
#include "result/AttributeKeysMerge.h"
#include "result/AttributeSection.h"
#include "result/PartTree.h"
#include "result/RunRecord.h"
#include "result/VoxelResult.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace
{

// One part as the later steps need it: read once, its container freed.
struct MergeInput
{
    std::string path;
    RunRecord record; // its node weights moved into `tree`
    QELGraphicAttributeSet attributes;
    PartTree tree;
    AttributeKeys keys; // present in a part voxelised with --attributes
    ClashReport clash;  // present when the part was voxelised with --clash
};

bool SamePoint(const QELMathPointf& a, const QELMathPointf& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The container, its representation and its run record, each loaded and parsed once.
void LoadPart(const std::string& path, VoxelResult& result, RunRecord& record,
              QELGraphicAttributeSet& attributes, AttributeKeys& keys, ClashReport& clash)
{
    std::string error;
    std::unique_ptr<QELHXBContainer> root(QELHXBContainer::LoadFromFile(path.c_str(), &error));
    if (root == nullptr)
    {
        FailRun(error.find(path) == std::string::npos ? path + ": " + error : error);
    }
    if (!ReadVoxelResult(*root, result, record, attributes, error))
    {
        FailRun(path + ": " + error);
    }
    if (!result.hasRunRecord || !record.mergeable)
    {
        FailRun(path + ": not a part of a merge (voxelize it with --root or --partition)");
    }
    if (record.hasBox)
    {
        FailRun(path + ": holds a box, which a merge cannot join");
    }
    if (result.attributes.present && !result.attributeKeys.present)
    {
        FailRun(path + ": holds cell attributes without the keys a merge joins them by");
    }
    keys = std::move(result.attributeKeys);
    LoadSavedClash(*root, path, clash);
}

// The part's levels with the weights its record keeps for their nodes.
MergeInput ReadInput(const std::string& path)
{
    MergeInput input;
    input.path = path;
    VoxelResult result;
    LoadPart(path, result, input.record, input.attributes, input.keys, input.clash);
    const std::string mismatch = path + ": its run record's node weights do not match its levels";
    if (input.record.nodes.size() != result.tree.levels.size())
    {
        FailRun(mismatch);
    }
    input.tree.levels.resize(result.tree.levels.size());
    for (std::size_t L = 0; L < result.tree.levels.size(); ++L)
    {
        PartLevel& level = input.tree.levels[L];
        level.bytes = std::move(result.tree.levels[L].bytes);
        level.normals = std::move(result.tree.levels[L].normals);
        level.weights = std::move(input.record.nodes[L].weights);
        level.models = std::move(input.record.nodes[L].models);
        level.triangles = std::move(input.record.nodes[L].triangles);
    }
    input.record.nodes.clear();
    if (!PartTreeIsWellFormed(input.tree, input.record.nbLevels,
                              static_cast<std::uint32_t>(input.record.models.size())))
    {
        FailRun(mismatch);
    }
    return input;
}

// The first input fixes the lattice; every other must lie on the very same one.
void CheckSameLattice(const MergeInput& first, const MergeInput& other)
{
    const RunRecord& a = first.record;
    const RunRecord& b = other.record;
    if (!SamePoint(a.center, b.center) || a.halfSize != b.halfSize ||
        !SamePoint(a.boxMin, b.boxMin) || !SamePoint(a.boxMax, b.boxMax))
    {
        char text[256];
        std::snprintf(text, sizeof text,
                      "%s: its root cube (centre %.9g, %.9g, %.9g, half side %.9g) is not that "
                      "of %s: voxelize both with the same --root",
                      other.path.c_str(), static_cast<double>(b.center.x),
                      static_cast<double>(b.center.y), static_cast<double>(b.center.z),
                      static_cast<double>(b.halfSize), first.path.c_str());
        FailRun(text);
    }
    if (a.nbLevels != b.nbLevels)
    {
        FailRun(other.path + ": its level count (" + std::to_string(b.nbLevels) +
                ") differs from that of " + first.path + " (" + std::to_string(a.nbLevels) + ")");
    }
    if (a.sizeInMM != b.sizeInMM)
    {
        FailRun(other.path + ": its cell size differs from that of " + first.path);
    }
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return a == b || (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
                      sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino);
}

// Every part read and checked against the first before the next is read.
std::vector<MergeInput> ReadInputs(const std::vector<std::string>& paths, const std::string& output)
{
    for (const std::string& path : paths)
    {
        if (SameFile(path, output))
        {
            FailUsage("merge: the output " + output + " would overwrite an input");
        }
    }
    std::vector<MergeInput> inputs;
    inputs.reserve(paths.size());
    for (const std::string& path : paths)
    {
        inputs.push_back(ReadInput(path));
        if (inputs.size() > 1)
        {
            CheckSameLattice(inputs[0], inputs.back());
        }
    }
    return inputs;
}

// The merged run's lattice, as every part shares it.
RunRecord LatticeOf(const RunRecord& first)
{
    RunRecord merged;
    merged.sizeInMM = first.sizeInMM;
    merged.nbLevels = first.nbLevels;
    merged.center = first.center;
    merged.halfSize = first.halfSize;
    merged.mergeable = true;
    merged.boxMin = first.boxMin;
    merged.boxMax = first.boxMax;
    return merged;
}

// The models of the merged run, each once; modelMaps[i][m] is the merged index of
// model m of input i.
std::vector<std::vector<std::uint32_t>> MergeModels(const std::vector<MergeInput>& inputs,
                                                    RunRecord& merged)
{
    std::vector<std::vector<std::uint32_t>> modelMaps(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        for (const RunRecord::Model& model : inputs[i].record.models)
        {
            std::size_t m = 0;
            while (m < merged.models.size() && merged.models[m].fingerprint != model.fingerprint)
            {
                ++m;
            }
            if (m == merged.models.size())
            {
                merged.models.push_back(model);
            }
            modelMaps[i].push_back(static_cast<std::uint32_t>(m));
        }
    }
    return modelMaps;
}

// The partitions the inputs cover, with the input of each; whole models only when
// there are several models, and all of one depth.
std::vector<std::pair<std::uint64_t, std::size_t>>
CoveredPartitions(const std::vector<MergeInput>& inputs, bool oneModel, unsigned int depth)
{
    std::vector<std::pair<std::uint64_t, std::size_t>> covered;
    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        const RunRecord& r = inputs[i].record;
        if (!oneModel && r.partitionDepth != 0)
        {
            FailRun(inputs[i].path + ": one partition of a model cannot be merged with other "
                                     "models: merge its model's parts first");
        }
        if (r.partitionDepth != depth)
        {
            FailRun(inputs[i].path + ": a partition of depth " + std::to_string(r.partitionDepth) +
                    ", the parts before it are of depth " + std::to_string(depth));
        }
        for (const std::uint64_t p : r.partitions)
        {
            covered.emplace_back(p, i);
        }
    }
    return covered;
}

// The partitions the merged run covers: of one model, each at most once, and the whole
// model once all are there; of several, the whole of each.
void MergePartitions(const std::vector<MergeInput>& inputs, RunRecord& merged)
{
    const bool oneModel = merged.models.size() == 1;
    merged.partitionDepth = oneModel ? inputs[0].record.partitionDepth : 0;
    auto covered = CoveredPartitions(inputs, oneModel, merged.partitionDepth);
    if (!oneModel)
    {
        merged.partitions.assign(1, 0);
        return;
    }
    std::sort(covered.begin(), covered.end());
    for (std::size_t j = 1; j < covered.size(); ++j)
    {
        if (covered[j].first == covered[j - 1].first)
        {
            FailRun(inputs[covered[j].second].path + ": partition " +
                    std::to_string(covered[j].first) + " is already in " +
                    inputs[covered[j - 1].second].path);
        }
    }
    for (const auto& c : covered)
    {
        merged.partitions.push_back(c.first);
    }
    if (merged.partitions.size() == (std::uint64_t{1} << (3 * merged.partitionDepth)))
    {
        merged.partitionDepth = 0; // every partition is here: the whole model
        merged.partitions.assign(1, 0);
    }
}

void RequireComplete(const RunRecord& merged)
{
    if (merged.partitionDepth == 0)
    {
        return;
    }
    std::uint64_t missing = 0;
    while (std::binary_search(merged.partitions.begin(), merged.partitions.end(), missing))
    {
        ++missing;
    }
    FailRun("the parts cover " + std::to_string(merged.partitions.size()) + " of the " +
            std::to_string(std::uint64_t{1} << (3 * merged.partitionDepth)) +
            " partitions of depth " + std::to_string(merged.partitionDepth) + ": partition " +
            std::to_string(missing) + " is missing");
}

// The name and triangles of each model once, as its first input gives them.
void NameModels(const std::vector<MergeInput>& inputs,
                const std::vector<std::vector<std::uint32_t>>& modelMaps, RunRecord& merged)
{
    std::vector<bool> named(merged.models.size(), false);
    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        const std::uint32_t m = modelMaps[i].empty() ? 0 : modelMaps[i][0];
        if (!modelMaps[i].empty() && !named[m])
        {
            named[m] = true;
            merged.inputName +=
                (merged.inputName.empty() ? "" : " + ") + inputs[i].record.inputName;
        }
    }
    for (const RunRecord::Model& model : merged.models)
    {
        merged.triangles += model.triangles;
    }
}

PartTree MergeTrees(const std::vector<MergeInput>& inputs,
                    const std::vector<std::vector<std::uint32_t>>& modelMaps, unsigned int nbLevels)
{
    std::vector<const PartTree*> trees;
    trees.reserve(inputs.size());
    for (const MergeInput& input : inputs)
    {
        trees.push_back(&input.tree);
    }
    PartTree tree;
    MergeParts(trees, modelMaps, nbLevels, tree);
    return tree;
}

// With --fill, the interior of the merged surface, read back from the container as a
// single run's fill step reads its own, so that the bytes are that run's. A part's own
// interior is never carried over: only the whole surface encloses anything.
void FillMerged(QELHXBContainer& root, const RunRecord& merged)
{
    if (merged.partitionDepth != 0)
    {
        FailRun("merge --fill: the parts cover " + std::to_string(merged.partitions.size()) +
                " of the " + std::to_string(std::uint64_t{1} << (3 * merged.partitionDepth)) +
                " partitions, and the interior needs the whole surface");
    }
    VoxelResult result;
    std::string error;
    if (!ReadVoxelResult(root, result, error))
    {
        FailRun("the merged container does not read back: " + error);
    }
    StoreInterior(FillInterior(result.tree), root);
}

// With attributes in every part (in none, null), their keys merged along the trees.
std::unique_ptr<AttributeKeys> MergeKeys(const std::vector<MergeInput>& inputs,
                                         const std::vector<std::vector<std::uint32_t>>& modelMaps,
                                         const RunRecord& merged, const PartTree& tree)
{
    std::vector<const PartTree*> trees;
    std::vector<const AttributeKeys*> keys;
    for (const MergeInput& input : inputs)
    {
        if (input.keys.present != inputs[0].keys.present)
        {
            FailRun(input.path + (input.keys.present ? " holds" : " holds no") +
                    " cell attributes, unlike " + inputs[0].path);
        }
        trees.push_back(&input.tree);
        keys.push_back(&input.keys);
    }
    if (!inputs[0].keys.present)
    {
        return nullptr;
    }
    return std::make_unique<AttributeKeys>(MergeAttributeKeys(
        trees, keys, modelMaps, merged.models.size(), merged.nbLevels, tree.levels.size()));
}

// With --clash, the parts' counts added up: every part must have them, and all of one
// model, whose parts' paths name the same parts.
ClashReport AddClashes(const std::vector<MergeInput>& inputs, const RunRecord& merged)
{
    if (merged.models.size() != 1)
    {
        FailRun("merge --clash: the parts come from " + std::to_string(merged.models.size()) +
                " models, and a clash report names the parts of one");
    }
    std::vector<ClashReport> reports;
    for (const MergeInput& input : inputs)
    {
        if (!input.clash.present)
        {
            FailRun("merge --clash: " + input.path +
                    " holds no clash report (voxelize it with "
                    "--clash)");
        }
        reports.push_back(input.clash);
    }
    ClashReport sum = AddClashReports(reports);
    const double side =
        std::ldexp(2.0 * static_cast<double>(merged.halfSize), -static_cast<int>(merged.nbLevels));
    sum.cellVolume = side * side * side;
    return sum;
}

// The merged container's file bytes: the representation, then the run record with the
// merged tree's node weights, then with --fill the interior, then the attributes, with
// --clash the counts.
std::vector<unsigned char> SaveMerged(PartTree& tree, RunRecord& merged,
                                      const QELGraphicAttributeSet& attributes, bool fill,
                                      const AttributeKeys* keys, const ClashReport& clash)
{
    QELHXBContainer root("QELVizVoxels");
    std::string error;
    if (!StreamPartTree(tree, merged.center, merged.halfSize, attributes, root, error))
    {
        FailOutOfMemory(); // it fails only for want of memory
    }
    TakeNodeWeights(tree, merged);
    QELHXBContainer* run = root.CreateChildContainer(kRunContainerName);
    if (run == nullptr)
    {
        FailRun("cannot make the run record's container");
    }
    StreamRunRecord(merged, *run->GetStreamer());
    if (fill)
    {
        FillMerged(root, merged);
    }
    if (keys != nullptr)
    {
        StoreAttributeSections(AttributesFromKeys(*keys), keys, root);
    }
    if (clash.present)
    {
        StoreClash(clash, root);
    }
    std::vector<unsigned char> bytes;
    if (!root.Serialize(bytes, &error))
    {
        FailRun("cannot save the container: " + error);
    }
    return bytes;
}

void WriteMerged(const ToolOptions& options, const std::vector<unsigned char>& bytes)
{
    ToolOutputs outputs;
    SummaryOutputs written;
    std::string error;
    Require(
        outputs.Declare(OutputFiles(options, options.output), options.json, options.input, error),
        error);
    Require(outputs.Write({PendingFile{options.output, bytes}}, written, error), error);
}

std::string SummaryLine(std::size_t nbParts, const std::string& output, std::size_t nbBytes,
                        const RunRecord& merged)
{
    return "voxelize: merged " + std::to_string(nbParts) + " parts into " + output + " (" +
           std::to_string(nbBytes) + " bytes, " +
           (merged.partitionDepth == 0
                ? std::string("complete")
                : std::to_string(merged.partitions.size()) + " partitions of depth " +
                      std::to_string(merged.partitionDepth)) +
           ")\n";
}

} // namespace

int RunMergeCommand(const ToolOptions& options)
{
    const std::vector<MergeInput> inputs = ReadInputs(options.inputs, options.output);
    RunRecord merged = LatticeOf(inputs[0].record);
    const std::vector<std::vector<std::uint32_t>> modelMaps = MergeModels(inputs, merged);
    MergePartitions(inputs, merged);
    if (options.complete)
    {
        RequireComplete(merged);
    }
    NameModels(inputs, modelMaps, merged);
    const ClashReport clash = options.clash ? AddClashes(inputs, merged) : ClashReport();
    PartTree tree = MergeTrees(inputs, modelMaps, merged.nbLevels);
    const std::unique_ptr<AttributeKeys> keys = MergeKeys(inputs, modelMaps, merged, tree);
    const std::vector<unsigned char> bytes =
        SaveMerged(tree, merged, inputs[0].attributes, options.fill, keys.get(), clash);
    // Made before the commit: nothing that can fail may follow it.
    std::string summary = options.quiet
                              ? std::string()
                              : SummaryLine(inputs.size(), options.output, bytes.size(), merged);
    if (!options.quiet && clash.present)
    {
        AddClashLines(summary, clash);
    }
    WriteMerged(options, bytes);
    std::fputs(summary.c_str(), stdout);
    return kExitSuccess;
}
