// The partitioned voxel pass: the scene's triangles, captured as the voxel render
// hands them to its tree, are sorted into the cubes of one depth of the root cube
// (by bounds, with a margin, so that every triangle the tree's tests let touch a
// cube is that cube's), and each partition is voxelised by a full-size tree on the
// same box in a worker thread of the tool. The partitions' nodes then merge into
// exactly the tree one run over every triangle builds (PartTree.h).
#pragma once

#include "QELMathPointf.h"
#include "base/UnsetAllocator.h"
#include "result/PartTree.h"

#include <cstdint>
#include <string>
#include <vector>

class QELGraphicAttributeSet;
class QELHXBContainer;
class QELRep;

// World-space triangles in drawing order: 9 vertex floats and 3 normal floats each.
struct TriangleSoup
{
    // Unset on resize: the workers that map the triangles in are the first to touch the pages.
    using Floats = std::vector<float, UnsetAllocator<float>>;
    Floats vertices;
    Floats normals;

    std::size_t Size() const { return normals.size() / 3; }
    // FNV-1a over every float's bytes: equal for equal triangles in equal order.
    std::uint64_t Fingerprint() const;
};

// The triangles a draw of `scene` gives (scene/TriangleCapture); `expectedTriangles`
// (the scene's count) sizes the arrays once, and large meshes are mapped on `workers`
// threads. False with `error` when there are more than the pass can number;
// std::bad_alloc when memory runs out, a lost push included.
[[nodiscard]] bool CaptureTriangles(QELRep& scene, std::size_t expectedTriangles,
                                    TriangleSoup& soup, std::string& error,
                                    unsigned int workers = 1);

struct PartitionJob
{
    unsigned int workers = 1;
    unsigned int depth = 0; // partition depth; an adaptive pass may deepen it
    bool adaptive = false;  // deepen while the model reaches too few partitions for the workers
    bool single = false;    // only partition `number` (--partition)
    std::uint64_t number = 0;
    // Whether the joined tree keeps each node's winner (weight, model, triangle) beside
    // its byte and normal: a merge or the attributes need them, the container does not.
    bool winners = true;
    unsigned int partitionsRun = 0; // set by the pass: partitions that had triangles
};

// The partition depth for `workers` threads on a tree of `nbLevels` levels: a few
// partitions per worker, so that the largest ones can be balanced.
unsigned int ChoosePartitionDepth(unsigned int workers, unsigned int nbLevels);

// Voxelises `soup` on the box (min, max) into `out`; false with `error` when a
// tree runs out of memory.
[[nodiscard]] bool RunPartitionedPass(const TriangleSoup& soup, QELMathPointf min,
                                      QELMathPointf max, PartitionJob& job, PartTree& out,
                                      std::string& error);

// Writes the representation of `tree` into the container's own streamer, as the
// component streams its tree's; the levels are copied on up to `workers` threads.
[[nodiscard]] bool StreamPartTree(const PartTree& tree, const QELMathPointf& center, float halfSize,
                                  const QELGraphicAttributeSet& attributes,
                                  QELHXBContainer& container, std::string& error,
                                  unsigned int workers = 1);
