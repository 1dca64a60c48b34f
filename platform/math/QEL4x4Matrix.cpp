// 4x4 matrix products, column-major: m[4*c + r] is row r of column c. The
// product sums its four terms left to right so that the identity multiplies
// exactly and results repeat bit for bit; `W *= M` stores M * W, not W * M.
#include "QEL4x4Matrix.h"

#include <cstddef>

QEL4x4Matrix::QEL4x4Matrix()
    : m{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
        0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}
{
}

QEL4x4Matrix::QEL4x4Matrix(const float coefficients[16])
{
    for (int i = 0; i < 16; ++i)
    {
        m[i] = coefficients[i];
    }
}

QEL4x4Matrix QEL4x4Matrix::Translation(float tx, float ty, float tz)
{
    QEL4x4Matrix t;
    t.m[12] = tx;
    t.m[13] = ty;
    t.m[14] = tz;
    return t;
}

QEL4x4Matrix& QEL4x4Matrix::operator*=(const QEL4x4Matrix& next)
{
    // W := next * W, so that W maps a point as the old W followed by next.
    float product[16];
    for (int column = 0; column < 4; ++column)
    {
        const float* w = &m[static_cast<std::ptrdiff_t>(4 * column)];
        for (int row = 0; row < 4; ++row)
        {
            product[4 * column + row] =
                ((next.m[row] * w[0] + next.m[4 + row] * w[1]) + next.m[8 + row] * w[2]) +
                next.m[12 + row] * w[3];
        }
    }
    for (int i = 0; i < 16; ++i)
    {
        m[i] = product[i];
    }
    return *this;
}
