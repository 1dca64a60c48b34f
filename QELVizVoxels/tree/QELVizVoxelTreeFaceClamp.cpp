// QELVizVoxelTree's root-face clamp. The root centre min + half rounds, so the faces of
// the extreme cubes can lie an ulp inside the box's faces, and a model face lying in a box
// face would reach no cube. Per axis, the coordinates nearest the box's faces that every
// extreme cube still contains are found once, by bisection over the floats between the
// faces, as cube bounds round (c - h <= x) and as the cube tests round (x - c >= -h).
// A triangle's coordinates between a face and that value move onto it; those outside the
// box stay where they are.
#include "QELVizVoxelTree.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// Floats in the order of their values, as unsigned keys, for the face-clamp search.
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

// Whether x lies in the extreme cube of every depth 0 ... n on one side of one axis,
// both as its bounds round (c - h <= x) and as the cube tests round (x - c >= -h).
// The chain steps the way ComputeChildPosition does.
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
} // namespace

// The root cube's centre min + half often rounds, so its low face, and the low faces
// of its extreme children at every depth, can lie an ulp inside the box; a model face
// in the plane of the box's face then reaches no cube. Per axis, the nearest
// coordinates that every extreme cube contains: L from min upward, U from max down.
void QELVizVoxelTree::ComputeFaceClamp(const QELMathPointf& min, const QELMathPointf& max)
{
    for (int a = 0; a < 3; ++a)
    {
        _clampAxis[a] = false;
        if (!(min[a] <= max[a]) || !std::isfinite(min[a]) || !std::isfinite(max[a]))
        {
            continue;
        }
        const std::uint32_t lowKey = OrderedKey(min[a]);
        const std::uint32_t highKey = OrderedKey(max[a]);

        // Both conditions are monotonic in x, so the boundary is found by bisection
        // over the floats between min and max.
        auto inLow = [&](std::uint32_t key)
        { return InAllExtremeCubes(FromOrderedKey(key), _center[a], _halfSize, _nbLevels, false); };
        auto inHigh = [&](std::uint32_t key)
        { return InAllExtremeCubes(FromOrderedKey(key), _center[a], _halfSize, _nbLevels, true); };
        if (!inLow(highKey) || !inHigh(lowKey))
        {
            continue;
        }
        std::uint32_t first = lowKey; // smallest key in the low chain's cubes
        std::uint32_t bound = highKey;
        while (first < bound)
        {
            const std::uint32_t mid = first + (bound - first) / 2;
            if (inLow(mid))
            {
                bound = mid;
            }
            else
            {
                first = mid + 1;
            }
        }
        std::uint32_t last = highKey; // largest key in the high chain's cubes
        std::uint32_t floor = lowKey;
        while (floor < last)
        {
            const std::uint32_t mid = last - (last - floor) / 2;
            if (inHigh(mid))
            {
                floor = mid;
            }
            else
            {
                last = mid - 1;
            }
        }
        _clampLow[a] = FromOrderedKey(first);
        _clampHigh[a] = FromOrderedKey(last);
        // Where both values are the box's own faces the clamp can move nothing; skip it.
        const bool movesSome = _clampLow[a] > min[a] || _clampHigh[a] < max[a];
        _clampAxis[a] = !(_clampLow[a] > _clampHigh[a]) && movesSome;
    }
}

// Moves coordinates lying between a box face and the clamp value onto the clamp
// value; coordinates outside the box are left alone.
void QELVizVoxelTree::ClampToRootFaces(float vertices[9]) const
{
    for (int a = 0; a < 3; ++a)
    {
        if (!_clampAxis[a])
        {
            continue;
        }
        for (int k = 0; k < 3; ++k)
        {
            float& v = vertices[3 * k + a];
            if (_boxMin[a] <= v && v < _clampLow[a])
            {
                v = _clampLow[a];
            }
            else if (_clampHigh[a] < v && v <= _boxMax[a])
            {
                v = _clampHigh[a];
            }
        }
    }
}
