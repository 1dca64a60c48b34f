// The edge and plane tests of eight children in one call, on eight lanes (AVX2): the four
// children on one z side of a node and the four on one z side of another node, or of the
// same node's other side. Built into x86-64 GCC and Clang builds beside the SSE2 four-lane
// form and chosen at run time, so the library still runs on any x86-64 processor; each lane
// computes what the scalar test computes for its cube, bit for bit (no fused multiply-add),
// so the choice never changes a result.
#pragma once

namespace QELVizTriangleCubeLanes
{
// Bits 0-3: the children of node a (centre a[0], a[1], a[2]) in octants 0-3 (sideA -1, the
// low z side) or 4-7 (sideA +1), child k - 4 * side in bit k - 4 * side; bits 4-7 the same
// for node b. They pass the nine edge axes and the plane test of the triangle P0.x ...
// P2.z. A child of half side h is centred at centre + (+h or -h per axis as its octant bit
// is set or clear), rounded as the descent rounds it.
using TwoSidesTest = unsigned int (*)(const float triangle[9], const float a[3], float sideA,
                                      const float b[3], float sideB, float h);

// The eight-lane form when this build has it and the processor runs it, else null.
TwoSidesTest TwoSidesForm();
} // namespace QELVizTriangleCubeLanes
