// TriangleCensus: the triangles a scene draws, counted in world space as the
// voxel pass sees them (through TriangleCapture), with those that have a
// non-finite vertex (an overflowing transform or a NaN in the file) counted
// apart: the voxel pass leaves them out, so the summary says how many.
#pragma once

#include <cstdint>

class QELRep;

struct TriangleCounts
{
    std::uint64_t drawn = 0;
    std::uint64_t nonFinite = 0;
};

TriangleCounts CountSceneTriangles(QELRep& scene);
