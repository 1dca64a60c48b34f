// The merge command: reads every part whole and checks it (its representation,
// its run record, the agreement of the two) before anything is merged, refuses
// parts of other roots, sizes or level counts and overlapping partitions, then
// merges their trees in memory and writes the one output file whole.
#include "commands/MergeCommand.h"

#include "QELHXBContainer.h"
#include "QELStreamer.h"
#include "QELVizVoxelRep.h"
#include "cli/ToolOptions.h"
#include "output/Summary.h"
#include "output/ToolOutputs.h"
#include "pass/PartitionedPass.h"
#include "result/PartTree.h"
#include "result/RunRecord.h"
#include "result/VoxelResult.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

struct MergeInput
{
    std::string path;
    RunRecord record;
    QELGraphicAttributeSet attributes;
    PartTree tree;
};

bool Refuse(std::string& error, const std::string& message)
{
    error = message;
    return false;
}

bool SamePoint(const QELMathPointf& a, const QELMathPointf& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool ReadInput(const std::string& path, MergeInput& input, std::string& error)
{
    input.path = path;
    std::unique_ptr<QELHXBContainer> root(QELHXBContainer::LoadFromFile(path.c_str(), &error));
    if (root == nullptr)
    {
        return Refuse(error, error.find(path) == std::string::npos ? path + ": " + error : error);
    }
    VoxelResult result;
    if (!ReadVoxelResult(*root, result, error))
    {
        return Refuse(error, path + ": " + error);
    }
    const QELHXBContainer* run = root->FindChild(kRunContainerName);
    if (run == nullptr ||
        !ParseRunRecord(run->GetStreamer()->GetBuffer(), run->GetStreamer()->GetLength(),
                        input.record, error) ||
        !input.record.mergeable)
    {
        return Refuse(error, path + ": not a part of a merge (voxelize it with --root or "
                                    "--partition)");
    }
    if (input.record.hasBox)
    {
        return Refuse(error, path + ": holds a box, which a merge cannot join");
    }
    QELVizVoxelRepData rep;
    const QELStreamer* streamer = root->GetStreamer();
    if (!QELVizDecodeVoxelRep(streamer->GetBuffer(), streamer->GetLength(), rep, &error))
    {
        if (error == kQELVizDecodeOutOfMemory)
        {
            throw std::bad_alloc(); // the run's out-of-memory line, not a damaged stream
        }
        return Refuse(error, path + ": damaged voxel representation: " + error);
    }
    input.attributes = rep.attributes;
    if (input.record.nodes.size() != result.tree.levels.size())
    {
        return Refuse(error, path + ": its run record's node weights do not match its levels");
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
        return Refuse(error, path + ": its run record's node weights do not match its levels");
    }
    return true;
}

// The first input fixes the lattice; every other must lie on the very same one.
bool CheckSameLattice(const MergeInput& first, const MergeInput& other, std::string& error)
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
        return Refuse(error, text);
    }
    if (a.nbLevels != b.nbLevels)
    {
        return Refuse(error, other.path + ": its level count (" + std::to_string(b.nbLevels) +
                                 ") differs from that of " + first.path + " (" +
                                 std::to_string(a.nbLevels) + ")");
    }
    if (a.sizeInMM != b.sizeInMM)
    {
        return Refuse(error, other.path + ": its cell size differs from that of " + first.path);
    }
    return true;
}

// The models and the partitions the merged run covers.
bool MergeCoverage(const std::vector<MergeInput>& inputs, RunRecord& merged,
                   std::vector<std::vector<std::uint32_t>>& modelMaps, std::string& error)
{
    modelMaps.assign(inputs.size(), {});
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
    const bool oneModel = merged.models.size() == 1;
    merged.partitionDepth = oneModel ? inputs[0].record.partitionDepth : 0;
    std::vector<std::pair<std::uint64_t, std::size_t>> covered; // partition, input
    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        const RunRecord& r = inputs[i].record;
        const bool whole = r.partitionDepth == 0;
        if (!oneModel && !whole)
        {
            return Refuse(error, inputs[i].path + ": one partition of a model cannot be merged "
                                                  "with other models: merge its model's parts "
                                                  "first");
        }
        if (r.partitionDepth != merged.partitionDepth)
        {
            return Refuse(error, inputs[i].path + ": a partition of depth " +
                                     std::to_string(r.partitionDepth) +
                                     ", the parts before it are of depth " +
                                     std::to_string(merged.partitionDepth));
        }
        for (const std::uint64_t p : r.partitions)
        {
            covered.emplace_back(p, i);
        }
    }
    if (oneModel)
    {
        std::sort(covered.begin(), covered.end());
        for (std::size_t j = 1; j < covered.size(); ++j)
        {
            if (covered[j].first == covered[j - 1].first)
            {
                return Refuse(error, inputs[covered[j].second].path + ": partition " +
                                         std::to_string(covered[j].first) + " is already in " +
                                         inputs[covered[j - 1].second].path);
            }
        }
        merged.partitions.clear();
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
    else
    {
        merged.partitions.assign(1, 0);
    }
    return true;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return a == b || (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
                      sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino);
}

bool Merge(const ToolOptions& options, bool& usage, std::string& summary, std::string& error)
{
    const std::vector<std::string>& paths = options.inputs;
    const std::string& output = options.output;
    for (const std::string& path : paths)
    {
        if (SameFile(path, output))
        {
            usage = true;
            return Refuse(error, "merge: the output " + output + " would overwrite an input");
        }
    }
    std::vector<MergeInput> inputs(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
    {
        if (!ReadInput(paths[i], inputs[i], error) ||
            (i > 0 && !CheckSameLattice(inputs[0], inputs[i], error)))
        {
            return false;
        }
    }
    const RunRecord& first = inputs[0].record;
    RunRecord merged;
    merged.sizeInMM = first.sizeInMM;
    merged.nbLevels = first.nbLevels;
    merged.center = first.center;
    merged.halfSize = first.halfSize;
    merged.mergeable = true;
    merged.boxMin = first.boxMin;
    merged.boxMax = first.boxMax;
    std::vector<std::vector<std::uint32_t>> modelMaps;
    if (!MergeCoverage(inputs, merged, modelMaps, error))
    {
        return false;
    }
    if (options.complete && merged.partitionDepth != 0)
    {
        std::uint64_t missing = 0;
        while (std::binary_search(merged.partitions.begin(), merged.partitions.end(), missing))
        {
            ++missing;
        }
        return Refuse(error, "the parts cover " + std::to_string(merged.partitions.size()) +
                                 " of the " +
                                 std::to_string(std::uint64_t{1} << (3 * merged.partitionDepth)) +
                                 " partitions of depth " + std::to_string(merged.partitionDepth) +
                                 ": partition " + std::to_string(missing) + " is missing");
    }
    // The name and triangles of each model once, as its first input gives them.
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

    std::vector<const PartTree*> trees;
    trees.reserve(inputs.size());
    for (const MergeInput& input : inputs)
    {
        trees.push_back(&input.tree);
    }
    PartTree tree;
    MergeParts(trees, modelMaps, merged.nbLevels, tree);

    QELHXBContainer root("QELVizVoxels");
    if (!StreamPartTree(tree, merged.center, merged.halfSize, inputs[0].attributes, root, error))
    {
        return false;
    }
    TakeNodeWeights(tree, merged);
    QELHXBContainer* run = root.CreateChildContainer(kRunContainerName);
    if (run == nullptr)
    {
        return Refuse(error, "cannot make the run record's container");
    }
    StreamRunRecord(merged, *run->GetStreamer());
    std::vector<unsigned char> bytes;
    if (!root.Serialize(bytes, &error))
    {
        return Refuse(error, "cannot save the container: " + error);
    }
    ToolOutputs outputs;
    SummaryOutputs written;
    if (!outputs.Declare(OutputFiles(options, output), options.json, options.input, error) ||
        !outputs.Write({PendingFile{output, bytes}}, written, error))
    {
        return false;
    }
    summary = "voxelize: merged " + std::to_string(inputs.size()) + " parts into " + output + " (" +
              std::to_string(bytes.size()) + " bytes, " +
              (merged.partitionDepth == 0
                   ? std::string("complete")
                   : std::to_string(merged.partitions.size()) + " partitions of depth " +
                         std::to_string(merged.partitionDepth)) +
              ")\n";
    return true;
}

} // namespace

int RunMergeCommand(const ToolOptions& options)
{
    std::string error;
    std::string summary;
    const bool quiet = options.quiet;
    bool usage = false;
    if (!Merge(options, usage, summary, error))
    {
        std::fprintf(stderr, "voxelize: error: %s\n", error.c_str());
        return usage ? 2 : 1; // the tool's usage and failure statuses
    }
    if (!quiet)
    {
        std::fputs(summary.c_str(), stdout);
    }
    return 0;
}
