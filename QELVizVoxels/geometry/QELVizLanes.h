// Four single-precision lanes for the cube tests run four cubes at a time: SSE2 where the compiler
// offers it, else plain floats with the same results. Each operation is the IEEE
// operation of the scalar code lane by lane, so no result bit depends on the variant;
// Min and Max are a < b ? a : b and a > b ? a : b, NaN included, as the SSE2 instructions
// define them. Mask bit k is lane k. Both variants name the same types, so every file of
// one program that includes this must see the same choice.
#pragma once

// Every x86-64 compiler offers SSE2. Defining QELVIZ_PLAIN_LANES builds the plain-float
// lanes instead, so that they can be tested on such a machine too.
#if (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)) && !defined(QELVIZ_PLAIN_LANES)
#define QELVIZ_SSE2_LANES 1
#include <emmintrin.h>
#else
#define QELVIZ_SSE2_LANES 0
#include <cmath>
#include <cstring>
#endif

#include <cstdint>

namespace QELVizLanes
{
// Four floats side by side, and the matching per-lane comparison results.
#if QELVIZ_SSE2_LANES
struct Lanes
{
    __m128 v;
};
struct LaneMask
{
    __m128 v;
};

inline Lanes Splat(float value)
{
    return {_mm_set1_ps(value)};
}
inline Lanes Load(const float* values)
{
    return {_mm_loadu_ps(values)};
}
// From values in registers: a load of floats just stored one by one would wait for the stores.
inline Lanes Make(float x, float y, float z, float w)
{
    return {_mm_setr_ps(x, y, z, w)};
}
inline void Store(float* values, Lanes a)
{
    _mm_storeu_ps(values, a.v);
}
inline Lanes operator+(Lanes a, Lanes b)
{
    return {_mm_add_ps(a.v, b.v)};
}
inline Lanes operator-(Lanes a, Lanes b)
{
    return {_mm_sub_ps(a.v, b.v)};
}
inline Lanes operator*(Lanes a, Lanes b)
{
    return {_mm_mul_ps(a.v, b.v)};
}
inline Lanes operator-(Lanes a)
{
    return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))};
}
inline Lanes Abs(Lanes a)
{
    return {_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)};
}
inline Lanes Min(Lanes a, Lanes b)
{
    return {_mm_min_ps(a.v, b.v)};
}
inline Lanes Max(Lanes a, Lanes b)
{
    return {_mm_max_ps(a.v, b.v)};
}
inline LaneMask operator<(Lanes a, Lanes b)
{
    return {_mm_cmplt_ps(a.v, b.v)};
}
inline LaneMask operator>(Lanes a, Lanes b)
{
    return {_mm_cmpgt_ps(a.v, b.v)};
}
inline LaneMask operator<=(Lanes a, Lanes b)
{
    return {_mm_cmple_ps(a.v, b.v)};
}
inline LaneMask operator>=(Lanes a, Lanes b)
{
    return {_mm_cmpge_ps(a.v, b.v)};
}
inline LaneMask operator|(LaneMask a, LaneMask b)
{
    return {_mm_or_ps(a.v, b.v)};
}
inline LaneMask operator&(LaneMask a, LaneMask b)
{
    return {_mm_and_ps(a.v, b.v)};
}
// Lanes of `b` where `a` is false.
inline LaneMask AndNot(LaneMask a, LaneMask b)
{
    return {_mm_andnot_ps(a.v, b.v)};
}
// Bit k is lane k.
inline unsigned int Bits(LaneMask m)
{
    return static_cast<unsigned int>(_mm_movemask_ps(m.v));
}
// Lanes of `a` where `m` is true, else of `b`.
inline Lanes Select(LaneMask m, Lanes a, Lanes b)
{
    return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))};
}
// Each lane truncated towards zero, as static_cast<std::int32_t> does for a value in range.
inline void StoreTruncated(std::int32_t* values, Lanes a)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values), _mm_cvttps_epi32(a.v));
}
// Bit k: lane k truncated as StoreTruncated does equals values[k].
inline unsigned int TruncatedEqualBits(Lanes a, const std::int32_t values[4])
{
    const __m128i equal = _mm_cmpeq_epi32(
        _mm_cvttps_epi32(a.v), _mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
    return static_cast<unsigned int>(_mm_movemask_ps(_mm_castsi128_ps(equal)));
}
#else
struct Lanes
{
    float v[4];
};
struct LaneMask
{
    bool v[4];
};

template <typename Op> inline Lanes EachLane(Lanes a, Lanes b, Op op)
{
    Lanes r;
    for (int i = 0; i < 4; ++i)
    {
        r.v[i] = op(a.v[i], b.v[i]);
    }
    return r;
}
template <typename Op> inline LaneMask EachMask(Lanes a, Lanes b, Op op)
{
    LaneMask r;
    for (int i = 0; i < 4; ++i)
    {
        r.v[i] = op(a.v[i], b.v[i]);
    }
    return r;
}

inline Lanes Splat(float value)
{
    return {{value, value, value, value}};
}
inline Lanes Load(const float* values)
{
    return {{values[0], values[1], values[2], values[3]}};
}
inline Lanes Make(float x, float y, float z, float w)
{
    return {{x, y, z, w}};
}
inline void Store(float* values, Lanes a)
{
    std::memcpy(values, a.v, sizeof(a.v));
}
inline Lanes operator+(Lanes a, Lanes b)
{
    return EachLane(a, b, [](float x, float y) { return x + y; });
}
inline Lanes operator-(Lanes a, Lanes b)
{
    return EachLane(a, b, [](float x, float y) { return x - y; });
}
inline Lanes operator*(Lanes a, Lanes b)
{
    return EachLane(a, b, [](float x, float y) { return x * y; });
}
inline Lanes operator-(Lanes a)
{
    return EachLane(a, a, [](float x, float) { return -x; });
}
inline Lanes Abs(Lanes a)
{
    return EachLane(a, a, [](float x, float) { return std::fabs(x); });
}
inline Lanes Min(Lanes a, Lanes b)
{
    return EachLane(a, b, [](float x, float y) { return x < y ? x : y; });
}
inline Lanes Max(Lanes a, Lanes b)
{
    return EachLane(a, b, [](float x, float y) { return x > y ? x : y; });
}
inline LaneMask operator<(Lanes a, Lanes b)
{
    return EachMask(a, b, [](float x, float y) { return x < y; });
}
inline LaneMask operator>(Lanes a, Lanes b)
{
    return EachMask(a, b, [](float x, float y) { return x > y; });
}
inline LaneMask operator<=(Lanes a, Lanes b)
{
    return EachMask(a, b, [](float x, float y) { return x <= y; });
}
inline LaneMask operator>=(Lanes a, Lanes b)
{
    return EachMask(a, b, [](float x, float y) { return x >= y; });
}
inline LaneMask operator|(LaneMask a, LaneMask b)
{
    return {{a.v[0] || b.v[0], a.v[1] || b.v[1], a.v[2] || b.v[2], a.v[3] || b.v[3]}};
}
inline LaneMask operator&(LaneMask a, LaneMask b)
{
    return {{a.v[0] && b.v[0], a.v[1] && b.v[1], a.v[2] && b.v[2], a.v[3] && b.v[3]}};
}
inline LaneMask AndNot(LaneMask a, LaneMask b)
{
    return {{!a.v[0] && b.v[0], !a.v[1] && b.v[1], !a.v[2] && b.v[2], !a.v[3] && b.v[3]}};
}
inline unsigned int Bits(LaneMask m)
{
    return (m.v[0] ? 1u : 0u) | (m.v[1] ? 2u : 0u) | (m.v[2] ? 4u : 0u) | (m.v[3] ? 8u : 0u);
}
inline Lanes Select(LaneMask m, Lanes a, Lanes b)
{
    return {{m.v[0] ? a.v[0] : b.v[0], m.v[1] ? a.v[1] : b.v[1], m.v[2] ? a.v[2] : b.v[2],
             m.v[3] ? a.v[3] : b.v[3]}};
}
// A value out of range or NaN gives INT32_MIN, as the SSE2 instruction does.
inline void StoreTruncated(std::int32_t* values, Lanes a)
{
    for (int i = 0; i < 4; ++i)
    {
        const bool inRange = a.v[i] > -0x1p31f && a.v[i] < 0x1p31f;
        values[i] = inRange ? static_cast<std::int32_t>(a.v[i]) : INT32_MIN;
    }
}
inline unsigned int TruncatedEqualBits(Lanes a, const std::int32_t values[4])
{
    std::int32_t truncated[4];
    StoreTruncated(truncated, a);
    unsigned int bits = 0;
    for (int i = 0; i < 4; ++i)
    {
        bits |= (truncated[i] == values[i] ? 1u : 0u) << i;
    }
    return bits;
}
#endif
} // namespace QELVizLanes
