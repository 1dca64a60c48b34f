// "voxelize merge PART.hxb ... -o ALL.hxb": joins mergeable runs on one root cube
// into one container. Parts of one model (its --partition runs) give exactly the
// container one run over the model gives; runs of separate models on a shared
// --root give the union of their cells, each node's normal from the heaviest
// triangle there (ties: the earlier input). With --complete, parts that leave a
// partition of their model out are refused.
#pragma once

struct ToolOptions;

// 0 once the merged file is written. A refusal writes nothing and throws a Failure
// (base/Failure.h) with its one line: kUsage for a bad command line, kRun for parts
// that cannot be merged; running out of memory throws std::bad_alloc.
// `options` as the shared option table parsed them: the parts in `inputs`.
int RunMergeCommand(const ToolOptions& options);
