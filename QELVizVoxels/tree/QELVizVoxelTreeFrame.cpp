// The set-up constants of QELVizVoxelTree's insertion (QELVizVoxelTreeFrame.h). The margin
// and the lattice follow the bound worked out in QELVizVoxelTreeShortcut.h; the clamp lanes
// give FaceClamp::Apply's answer per axis, a side without a clamp an empty range.
#include "QELVizVoxelTreeFrame.h"

#include "QELVizVoxelTreeChain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
// 2^e for a normal result (-126 <= e <= 127), and the unit in the last place of a positive
// normal float, from their bits.
float PowerOfTwo(int e)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(e + 127) << 23;
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

float UnitInLastPlace(float x)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof(bits));
    return PowerOfTwo(static_cast<int>(bits >> 23) - 127 - 23);
}
} // namespace

namespace QELVizTreeInsertion
{
TreeFrame MakeTreeFrame(const QELMathPointf& min, const QELMathPointf& max,
                        const QELVizVoxelTree::FaceClamp& clamp, const QELMathPointf& rootCenter,
                        float rootHalf, int nbLevels)
{
    const float infinity = std::numeric_limits<float>::infinity();
    TreeFrame frame = {};
    frame.clampFrom[3] = infinity;
    frame.clampLow[3] = -infinity;
    frame.clampHigh[3] = infinity;
    frame.clampTo[3] = -infinity;
    float largest = 0.0f;
    for (int a = 0; a < 3; ++a)
    {
        frame.rootCenter[a] = rootCenter[a];
        frame.rootLow[a] = rootCenter[a] - rootHalf;
        frame.rootHigh[a] = rootCenter[a] + rootHalf;
        frame.clampFrom[a] = clamp.ClampsLow(a) ? min[a] : infinity;
        frame.clampLow[a] = clamp.ClampsLow(a) ? clamp.GetLow(a) : -infinity;
        frame.clampHigh[a] = clamp.ClampsHigh(a) ? clamp.GetHigh(a) : infinity;
        frame.clampTo[a] = clamp.ClampsHigh(a) ? max[a] : -infinity;
        largest = std::max(largest, std::fabs(rootCenter[a]) + rootHalf);
    }
    // So small or so large a cube could take the halves out of the normal range.
    if (!(largest > 0x1p-100f) || !(largest < 0x1p100f))
    {
        return frame;
    }
    frame.margin = static_cast<float>(2 * (nbLevels + 10)) * UnitInLastPlace(largest);
    frame.perSide = 1.0f / (2.0f * rootHalf);
    frame.bits = std::min(nbLevels, kMaxShortcutDepth);
    frame.cells = PowerOfTwo(frame.bits);
    return frame;
}
} // namespace QELVizTreeInsertion
