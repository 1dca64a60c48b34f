// Triangles that reached no cell: each world-space triangle of the scene is clamped as
// the tree clamps it and, when its area is positive and finite, walked down the root cube
// with the tree's own cube tests until it meets a finest cell. Nothing is stored; the
// first finest cell met ends the walk. A proof along the first vertex's cells spares
// nearly every triangle the walk.
// Triangles are independent, so the count splits over threads by runs of triangles.
#pragma once

#include "QELMathPointf.h"
#include "QELVizVoxelTree.h"

#include <cstdint>

class QELRep;
struct TriangleSoup;

// 1 when the (clamped) triangle meets a cube of depth nbLevels below the root cube, as
// the tree's descent decides it: the all-inside test while the triangle lies wholly in
// the parent, otherwise the overlap test, children placed by ComputeChildPosition, and
// where a cube passed and none of its children did, the children's widened retest
// (QELVizWidenedHalf.h).
// Nearly every triangle is settled by a proof along its first vertex's cells, which costs
// one plane test per depth at most; the rest take the walk below.
bool ReachesFinestCell(const float vertices[9], const QELMathPointf& center, float halfSize,
                       int nbLevels);

// The same answer by walking the cubes with the tree's tests, the first vertex's octant
// first, until a finest one is met.
bool ReachesFinestCellByWalk(const float vertices[9], const QELMathPointf& center, float halfSize,
                             int nbLevels);

// True when the proof settles it (the triangle reaches a finest cell); false when it
// cannot tell. vertices holds the nine coordinates and three more floats.
bool ReachProvenAlongFirstVertex(const float vertices[12], const QELMathPointf& center,
                                 float halfSize, int nbLevels);

// Draws the scene once and counts its triangles of positive, finite clamped area that
// reach no finest cell, on the calling thread; false when memory ran out (a primitive
// went undrawn, so the count would be short).
[[nodiscard]] bool CountTrianglesWithoutCell(QELRep& scene, const QELVizVoxelTree::FaceClamp& clamp,
                                             const QELMathPointf& center, float halfSize,
                                             int nbLevels, std::uint64_t& count);

// The same count over triangles already captured (unclamped, as the scene draws them),
// on up to `workers` threads of the tool; false when memory ran out.
[[nodiscard]] bool CountTrianglesWithoutCell(const TriangleSoup& soup,
                                             const QELVizVoxelTree::FaceClamp& clamp,
                                             const QELMathPointf& center, float halfSize,
                                             int nbLevels, unsigned int workers,
                                             std::uint64_t& count);
