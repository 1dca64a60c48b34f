// QELVizVoxelTree::FaceClamp: the per-axis search for the clamp values. The low value is the
// smallest float x >= min, not above the root centre, that every low-side extreme cube
// holds (fl(c_d - h_d) <= x and fl(x - c_d) >= -h_d); the high value the largest x <= max,
// not below the centre, that every high-side one holds. Both conditions are monotonic in x,
// so a bisection over the floats of [min, centre] (or [centre, max]) finds the same value
// as stepping with nextafterf, in bounded time. The chain steps as ComputeChildPosition
// does: h * 0.5f, then c + h or c + -h.
#include "QELVizVoxelTree.h"

#include "QELVizVoxelTreeArea.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// Floats in the order of their values, as unsigned keys.
std::uint32_t OrderedKey(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

float FromOrderedKey(std::uint32_t key)
{
    const std::uint32_t bits = (key & 0x80000000u) != 0 ? key & 0x7FFFFFFFu : ~key;
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

bool InAllExtremeCubes(float x, float rootCenter, float rootHalf, int nbLevels, bool highSide)
{
    float c = rootCenter;
    float h = rootHalf;
    for (int d = 0; d <= nbLevels; ++d)
    {
        if (d > 0)
        {
            h = h * 0.5f;
            c = highSide ? c + h : c + -h;
        }
        const bool inside = highSide ? (x <= c + h && x - c <= h) : (c - h <= x && x - c >= -h);
        if (!inside)
        {
            return false;
        }
    }
    return true;
}

// The smallest key in [first, last] whose float lies in every extreme cube of the low side
// (lowSide) or the largest one for the high side; false when none does.
bool SearchSide(std::uint32_t first, std::uint32_t last, float rootCenter, float rootHalf,
                int nbLevels, bool highSide, float& found)
{
    if (first > last)
    {
        return false;
    }
    auto holds = [&](std::uint32_t key)
    { return InAllExtremeCubes(FromOrderedKey(key), rootCenter, rootHalf, nbLevels, highSide); };
    if (!holds(highSide ? first : last))
    {
        return false;
    }
    while (first < last)
    {
        if (highSide)
        {
            const std::uint32_t mid = last - (last - first) / 2;
            if (holds(mid))
            {
                first = mid;
            }
            else
            {
                last = mid - 1;
            }
        }
        else
        {
            const std::uint32_t mid = first + (last - first) / 2;
            if (holds(mid))
            {
                last = mid;
            }
            else
            {
                first = mid + 1;
            }
        }
    }
    found = FromOrderedKey(first);
    return true;
}
} // namespace

QELVizVoxelTree::FaceClamp::FaceClamp()
    : _min{0.0f, 0.0f, 0.0f}, _max{0.0f, 0.0f, 0.0f}, _low{0.0f, 0.0f, 0.0f},
      _high{0.0f, 0.0f, 0.0f}, _clampsLow{false, false, false}, _clampsHigh{false, false, false}
{
}

QELVizVoxelTree::FaceClamp::FaceClamp(const QELMathPointf& min, const QELMathPointf& max,
                                      const QELMathPointf& center, float halfSize, int nbLevels)
    : FaceClamp()
{
    if (nbLevels <= 0 || !std::isfinite(halfSize))
    {
        return;
    }
    for (int a = 0; a < 3; ++a)
    {
        _min[a] = min[a];
        _max[a] = max[a];
        if (!(min[a] <= max[a]) || !std::isfinite(min[a]) || !std::isfinite(max[a]) ||
            !std::isfinite(center[a]))
        {
            continue;
        }
        const std::uint32_t minKey = OrderedKey(min[a]);
        const std::uint32_t maxKey = OrderedKey(max[a]);
        const std::uint32_t centerKey = OrderedKey(center[a]);
        _clampsLow[a] =
            SearchSide(minKey, centerKey, center[a], halfSize, nbLevels, false, _low[a]) &&
            _low[a] > min[a];
        _clampsHigh[a] =
            SearchSide(centerKey, maxKey, center[a], halfSize, nbLevels, true, _high[a]) &&
            _high[a] < max[a];
    }
}

void QELVizVoxelTree::FaceClamp::Apply(float vertices[9]) const
{
    for (int a = 0; a < 3; ++a)
    {
        if (!_clampsLow[a] && !_clampsHigh[a])
        {
            continue;
        }
        for (int k = 0; k < 3; ++k)
        {
            float& v = vertices[3 * k + a];
            if (_clampsLow[a] && _min[a] <= v && v < _low[a])
            {
                v = _low[a];
            }
            else if (_clampsHigh[a] && _high[a] < v && v <= _max[a])
            {
                v = _high[a];
            }
        }
    }
}

float QELVizVoxelTree::FaceClamp::Area(const float v[9])
{
    return QELVizAreaOfSum(QELVizCrossSquaredSum(v));
}
