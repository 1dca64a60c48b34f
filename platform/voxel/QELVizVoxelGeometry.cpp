// Octant placement and octahedral normal packing (the octahedral map of
// Meyer et al., "On floating-point normal vectors", 2010), both in plain
// single precision with no fused multiply-add, so every reader and the
// outside checks recompute the same bits.
#include "QELVizVoxelGeometry.h"

#include <cmath>

void ComputeChildPosition(int octant, const QELMathPointf& center, float halfSize,
                          QELMathPointf& childCenter, float& childHalfSize)
{
    const float half = halfSize * 0.5f;
    childCenter.x = center.x + ((octant & 1) ? half : -half);
    childCenter.y = center.y + ((octant & 2) ? half : -half);
    childCenter.z = center.z + ((octant & 4) ? half : -half);
    childHalfSize = half;
}

namespace
{
float SignNotNegative(float v)
{
    return v >= 0.0f ? 1.0f : -1.0f;
}

unsigned char Quantize(float p)
{
    const float clamped = p < -1.0f ? -1.0f : (p > 1.0f ? 1.0f : p);
    const auto q = static_cast<signed char>(std::lroundf(clamped * 127.0f));
    return static_cast<unsigned char>(q);
}
} // namespace

unsigned short QELVizCompressNormal(float x, float y, float z)
{
    const float s = (std::fabs(x) + std::fabs(y)) + std::fabs(z);
    // Covers a zero vector, NaN or infinite components and an overflowing sum:
    // all of them pack as (0, 0, 1), whose code is 0.
    if (!(s > 0.0f) || !std::isfinite(s))
    {
        return 0;
    }
    float px = x / s;
    float py = y / s;
    if (z < 0.0f)
    {
        const float fx = (1.0f - std::fabs(py)) * SignNotNegative(px);
        const float fy = (1.0f - std::fabs(px)) * SignNotNegative(py);
        px = fx;
        py = fy;
    }
    return static_cast<unsigned short>(Quantize(px) | (Quantize(py) << 8));
}

QELMathPointf QELVizDecompressNormal(unsigned short packed)
{
    const auto qx = static_cast<signed char>(packed & 0xFFu);
    const auto qy = static_cast<signed char>((packed >> 8) & 0xFFu);
    float x = static_cast<float>(qx) / 127.0f;
    float y = static_cast<float>(qy) / 127.0f;
    const float z = (1.0f - std::fabs(x)) - std::fabs(y);
    if (z < 0.0f)
    {
        const float fx = (1.0f - std::fabs(y)) * SignNotNegative(x);
        const float fy = (1.0f - std::fabs(x)) * SignNotNegative(y);
        x = fx;
        y = fy;
    }
    const float length = std::sqrt((x * x + y * y) + z * z);
    return QELMathPointf(x / length, y / length, z / length);
}
