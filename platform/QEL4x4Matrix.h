// 4x4 single-precision matrix, column-major: coefficient m[4*c + r] is row r of
// column c, so the translation sits in m[12], m[13], m[14].
//
// W *= M leaves W mapping a point as the old W followed by M (W becomes M * W).
// Map() applies the affine part only, summed left to right with no projective
// division; that order is part of the contract, since callers compare bits.
#pragma once

#include "QELMathPointf.h"
#include "QELPlatformExport.h"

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

    // x' = ((m0*x + m4*y) + m8*z) + m12, likewise for y' and z'.
    QELMathPointf Map(float x, float y, float z) const
    {
        return QELMathPointf(((m[0] * x + m[4] * y) + m[8] * z) + m[12],
                             ((m[1] * x + m[5] * y) + m[9] * z) + m[13],
                             ((m[2] * x + m[6] * y) + m[10] * z) + m[14]);
    }

    float m[16];
};
