// A rigid transformation as the platform's math library hands it out. The
// default one is the identity; the bounding-box render starts from it, its
// matrix (column-major, as QEL4x4Matrix) at the bottom of the render's stack.
#pragma once

#include "QEL4x4Matrix.h"

class QELMathTransformation
{
public:
    QELMathTransformation() = default;
    explicit QELMathTransformation(const QEL4x4Matrix& matrix) : _matrix(matrix) {}

    const QEL4x4Matrix& GetMatrix() const { return _matrix; }

private:
    QEL4x4Matrix _matrix;
};
