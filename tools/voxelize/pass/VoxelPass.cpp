// The choice between the component and the partitioned pass, and the record a
// mergeable run keeps: its box, its one model (fingerprint and triangles), the
// partitions it covers, and the weight and winner of every node.
#include "pass/VoxelPass.h"

#include "base/Failure.h"
#include "base/UsableCores.h"
#include "pass/Sizing.h"

#include "QELGraphicAttributeSet.h"
#include "QELVizVoxelTree.h"
#include "host/HostPath.h"
#include "pass/PartitionedPass.h"
#include "result/RunRecord.h"

// An explicit job count wins whatever the model's size; only zero lets the triangle count decide.
unsigned int PassWorkers(const VoxelPassRequest& options, std::uint64_t triangles)
{
    if (options.jobs != 0)
    {
        return static_cast<unsigned int>(options.jobs);
    }
    return triangles < VoxelPassPlan::kParallelFrom ? 1u : UsableCores();
}

VoxelPassPlan PlanVoxelPass(const VoxelPassRequest& options, std::uint64_t triangles,
                            unsigned int nbLevels)
{
    VoxelPassPlan plan;
    plan.mergeable = options.hasRoot || options.hasPartition;
    const unsigned int workers = PassWorkers(options, triangles);
    // The component is left only for a run on one worker that needs neither a merge record nor
    // attributes.
    plan.partitioned = plan.mergeable || options.attributes || workers > 1;
    plan.workers = workers;
    if (options.hasPartition)
    {
        // The number only has meaning at the requested depth, so that depth is taken as given, and
        // one partition needs one worker.
        plan.single = true;
        plan.depth = options.partitionDepth;
        plan.number = options.partitionNumber;
        plan.workers = 1;
    }
    else if (plan.partitioned)
    {
        // Depth 0 makes the whole root cube the one partition, as when attributes are wanted on a
        // single worker.
        plan.depth = workers > 1 ? ChoosePartitionDepth(workers, nbLevels) : 0;
    }
    return plan;
}

bool RunVoxelPass(const VoxelPassPlan& plan, QELRep& scene, const QELMathPointf& min,
                  const QELMathPointf& max, QELHXBContainer& root, RunRecord& record,
                  TriangleSoup& soup, std::string& description, std::string& error, PartTree* keys)
{
    if (!plan.partitioned)
    {
        description = "component, 1 thread";
        bool outOfMemory = false;
        if (!FillThroughComponent(root, scene, outOfMemory, error))
        {
            outOfMemory ? FailOutOfMemory() : FailRun(error);
        }
        return true;
    }
    // Triangles already in the soup are used again; otherwise the scene is drawn to capture them,
    // with record.triangles as the expected count.
    if (soup.Size() == 0 && !CaptureTriangles(scene, static_cast<std::size_t>(record.triangles),
                                              soup, error, plan.workers))
    {
        return false;
    }
    PartitionJob job;
    job.workers = plan.workers;
    job.depth = plan.depth;
    job.single = plan.single;
    job.number = plan.number;
    // Deepening would change which cube a partition number names, so a single partition never
    // adapts.
    job.adaptive = !plan.single && plan.workers > 1;
    // Winners are kept for the node weights of a mergeable record or for a caller that asks for
    // the keys.
    job.winners = plan.mergeable || keys != nullptr;
    PartTree tree;
    if (!RunPartitionedPass(soup, min, max, job, tree, error))
    {
        FailOutOfMemory(); // the pass fails only for want of memory
    }
    // The probe takes its box by non-const reference, hence the copies; it is built only to supply
    // the dominant attribute set for streaming.
    QELMathPointf boxMin = min;
    QELMathPointf boxMax = max;
    QELVizVoxelTree probe(boxMin, boxMax, 1);
    QELMathPointf center;
    float halfSize = 0.0f;
    float extent = 0.0f;
    RootCube(min, max, center, halfSize, extent);
    if (!StreamPartTree(tree, center, halfSize, probe.GetDominantAttribute(), root, error,
                        plan.workers))
    {
        FailOutOfMemory();
    }
    if (plan.single)
    {
        description = "partition " + std::to_string(plan.number) + " of depth " +
                      std::to_string(plan.depth) + (job.partitionsRun == 0 ? " (empty)" : "");
    }
    else
    {
        // The depth comes from the job, not the plan, because an adaptive pass may have deepened
        // it.
        description = "partitioned, " + std::to_string(plan.workers) + " threads, " +
                      std::to_string(job.partitionsRun) + " partitions of depth " +
                      std::to_string(job.depth);
    }
    if (plan.mergeable)
    {
        // The record names one model and one partition. A full run is written as partition 0 of
        // depth 0, which is the whole cube, while partition 5 of depth 2 keeps those numbers.
        record.mergeable = true;
        record.boxMin = min;
        record.boxMax = max;
        record.models.assign(1, RunRecord::Model{soup.Fingerprint(), record.triangles});
        record.partitionDepth = plan.single ? plan.depth : 0;
        record.partitions.assign(1, plan.single ? plan.number : 0);
        // The keys get a copy here because the weights are still to be taken from the tree; in the
        // branch below nothing else needs it, so it is moved.
        if (keys != nullptr)
        {
            *keys = tree;
        }
        TakeNodeWeights(tree, record);
    }
    else if (keys != nullptr)
    {
        *keys = std::move(tree);
    }
    return true;
}
