// 4x4 single-precision matrix, column-major: coefficient m[4*c + r] is row r of
// column c, so the translation sits in m[12], m[13], m[14].
//
// W *= M leaves W mapping a point as the old W followed by M (W becomes M * W).
// Map() applies the affine part only, summed left to right with no projective
// division; that order is part of the contract, since callers compare bits.
#pragma once

#include "QELMathPointf.h"
#include "QELPlatformExport.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#endif

class QEL_PLATFORM_API QEL4x4Matrix
{
public:
    QEL4x4Matrix(); // identity
    explicit QEL4x4Matrix(const float coefficients[16]);
    QEL4x4Matrix(const QEL4x4Matrix&) = default;
    QEL4x4Matrix& operator=(const QEL4x4Matrix&) = default;
    virtual ~QEL4x4Matrix() = default;

    QEL4x4Matrix& operator*=(const QEL4x4Matrix& next);

    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
    const float* Data() const { return m; }

    static QEL4x4Matrix Translation(float tx, float ty, float tz);

    // x' = ((m0*x + m4*y) + m8*z) + m12, likewise for y' and z'. Renders map every vertex
    // they draw, so SSE2 does the three rows at once where the compiler offers it: lane r
    // performs row r's very operations in the same order, so the bits are the same.
    QELMathPointf Map(float x, float y, float z) const
    {
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
        const __m128 mapped =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(m), _mm_set1_ps(x)),
                                             _mm_mul_ps(_mm_loadu_ps(m + 4), _mm_set1_ps(y))),
                                  _mm_mul_ps(_mm_loadu_ps(m + 8), _mm_set1_ps(z))),
                       _mm_loadu_ps(m + 12));
        float lanes[4];
        _mm_storeu_ps(lanes, mapped);
        return QELMathPointf(lanes[0], lanes[1], lanes[2]);
#else
        return QELMathPointf(((m[0] * x + m[4] * y) + m[8] * z) + m[12],
                             ((m[1] * x + m[5] * y) + m[9] * z) + m[13],
                             ((m[2] * x + m[6] * y) + m[10] * z) + m[14]);
#endif
    }

    float m[16];
};
