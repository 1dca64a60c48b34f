// The edge and plane tests of all eight children of an octree node in one call, on eight
// lanes (AVX2). Built into x86-64 GCC and Clang builds beside the SSE2 four-lane form and
// chosen at run time, so the library still runs on any x86-64 processor; each lane
// computes what the scalar test computes for its cube, bit for bit (no fused
// multiply-add), so the choice never changes a result.
#pragma once

namespace QELVizTriangleCubeLanes
{
// Bit k is set when child k of the node centred at `center` passes the nine edge axes and
// the plane test of the triangle P0.x ... P2.z. Child k, of half side h, is centred at
// center + (+h or -h per axis as bit a of k is set or clear), rounded as the descent
// rounds it.
using EightChildrenTest = unsigned int (*)(const float triangle[9], const float center[3], float h);

// The eight-lane form when this build has it and the processor runs it, else null.
EightChildrenTest EightChildrenForm();
} // namespace QELVizTriangleCubeLanes
