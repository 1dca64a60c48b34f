// The eight-lane children test on AVX2, the only file built with -mavx2. It runs only where
// TwoSidesForm found AVX2, so nothing else may be compiled here: the lane type and its
// operators live in this file's anonymous namespace, and the shared test template
// instantiated with them stays internal to it, leaving no AVX2 copy of any inline function
// that other files share. The operations are those of the SSE2 lanes, eight wide.
#include "QELVizTriangleCubeLanes.h"
#include "QELVizTriangleCubeLanes8.h"

#include <immintrin.h>

namespace
{
struct Lanes8
{
    __m256 v;
};
struct Mask8
{
    __m256 v;
};

inline Lanes8 Splat8(float value)
{
    return {_mm256_set1_ps(value)};
}
inline Lanes8 operator+(Lanes8 a, Lanes8 b)
{
    return {_mm256_add_ps(a.v, b.v)};
}
inline Lanes8 operator-(Lanes8 a, Lanes8 b)
{
    return {_mm256_sub_ps(a.v, b.v)};
}
inline Lanes8 operator*(Lanes8 a, Lanes8 b)
{
    return {_mm256_mul_ps(a.v, b.v)};
}
inline Lanes8 operator-(Lanes8 a)
{
    return {_mm256_xor_ps(a.v, _mm256_set1_ps(-0.0f))};
}
inline Lanes8 Abs(Lanes8 a)
{
    return {_mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v)};
}
// a < b ? a : b and a > b ? a : b, NaN included, as the SSE2 instructions.
inline Lanes8 Min(Lanes8 a, Lanes8 b)
{
    return {_mm256_min_ps(a.v, b.v)};
}
inline Lanes8 Max(Lanes8 a, Lanes8 b)
{
    return {_mm256_max_ps(a.v, b.v)};
}
// The ordered, signalling predicates of SSE2's cmplt, cmpgt, cmple and cmpge.
inline Mask8 operator<(Lanes8 a, Lanes8 b)
{
    return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OS)};
}
inline Mask8 operator>(Lanes8 a, Lanes8 b)
{
    return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OS)};
}
inline Mask8 operator>=(Lanes8 a, Lanes8 b)
{
    return {_mm256_cmp_ps(a.v, b.v, _CMP_GE_OS)};
}
inline Mask8 operator|(Mask8 a, Mask8 b)
{
    return {_mm256_or_ps(a.v, b.v)};
}
// Lanes of `b` where `a` is false.
inline Mask8 AndNot(Mask8 a, Mask8 b)
{
    return {_mm256_andnot_ps(a.v, b.v)};
}
inline unsigned int Bits(Mask8 m)
{
    return static_cast<unsigned int>(_mm256_movemask_ps(m.v));
}

// Lanes 0-3 from a, lanes 4-7 from b.
inline Lanes8 Halves(float a, float b)
{
    return {_mm256_set_m128(_mm_set1_ps(b), _mm_set1_ps(a))};
}

unsigned int TwoSidesAvx2(const float triangle[9], const float a[3], float sideA, const float b[3],
                          float sideB, float h)
{
    Lanes8 coordinates[9];
    for (int i = 0; i < 9; ++i)
    {
        coordinates[i] = Splat8(triangle[i]);
    }
    // Octant bit 0 is x, bit 1 y; sign * h is +h or -h exactly.
    const Lanes8 lanesH = Splat8(h);
    const Lanes8 signX = {_mm256_setr_ps(-1, 1, -1, 1, -1, 1, -1, 1)};
    const Lanes8 signY = {_mm256_setr_ps(-1, -1, 1, 1, -1, -1, 1, 1)};
    const Lanes8 axes[3] = {Halves(a[0], b[0]) + signX * lanesH,
                            Halves(a[1], b[1]) + signY * lanesH,
                            Halves(a[2], b[2]) + Halves(sideA, sideB) * lanesH};
    return QELVizTriangleCubeLanes::EdgeAndPlaneBits(coordinates, axes, lanesH);
}
} // namespace

namespace QELVizTriangleCubeLanes
{
extern const TwoSidesTest kTwoSidesAvx2;
const TwoSidesTest kTwoSidesAvx2 = &TwoSidesAvx2;
} // namespace QELVizTriangleCubeLanes
