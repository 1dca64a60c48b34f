// Which voxel pass a run takes, and running it: the component through the host
// path (one core), or the partitioned pass in worker threads of the tool. Runs
// that fix the root (--root) or make one part (--partition) always take the
// partitioned pass, since the component takes its box from the model, and keep
// what a merge needs in the run record.
#pragma once

#include "QELMathPointf.h"

#include <cstdint>
#include <string>

class QELHXBContainer;
class QELRep;
struct PartTree;
struct RunRecord;
struct TriangleSoup;

struct VoxelPassPlan
{
    // Below this many triangles one core is quick, so the component runs by default.
    static constexpr std::uint64_t kParallelFrom = 100000;

    bool partitioned = false;
    bool mergeable = false;
    unsigned int workers = 1;
    unsigned int depth = 0;
    bool single = false;
    std::uint64_t number = 0;
};

// What the command line asks of the pass.
struct VoxelPassRequest
{
    int jobs = 0; // worker threads; 0: chosen from the model
    bool hasRoot = false;
    bool hasPartition = false;
    bool attributes = false; // the cells' attributes need the partitioned pass's keys
    unsigned int partitionDepth = 0;
    unsigned long long partitionNumber = 0;
};

// The threads a pass over `triangles` may use: --jobs, or every usable core for a large model.
unsigned int PassWorkers(const VoxelPassRequest& request, std::uint64_t triangles);

VoxelPassPlan PlanVoxelPass(const VoxelPassRequest& request, std::uint64_t triangles,
                            unsigned int nbLevels);

// Fills the container's voxel representation from `scene` on the box (min, max);
// for a mergeable plan also the record's merge fields (record.triangles set first). `description`
// says which pass ran, for the summary. The partitioned pass leaves the triangles it captured
// in `soup` (everything else it held is freed), so later walks need not draw the scene again;
// the component leaves it empty. A partitioned plan given a `soup` already filled with the
// scene's triangles takes them instead of drawing the scene. With `keys`, the partitioned pass
// leaves there its nodes with their winners' keys (indices + 1 into `soup`). Running out of
// memory throws
// std::bad_alloc; any other failure is false with a one-line `error`.
[[nodiscard]] bool RunVoxelPass(const VoxelPassPlan& plan, QELRep& scene, const QELMathPointf& min,
                                const QELMathPointf& max, QELHXBContainer& root, RunRecord& record,
                                TriangleSoup& soup, std::string& description, std::string& error,
                                PartTree* keys = nullptr);
