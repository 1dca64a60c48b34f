// The render visitor base. A host's render that rasterises would override the
// draws; this base is the sink every operation falls back to, so a subclass
// only writes what it captures. The foreground lock is a plain flag that the
// base's own foreground calls honour.
#include "QELRender.h"

#include "QEL3DBoundingGP.h"

QELRender::QELRender(const QELSupport& support) : _support(support) {}

QELRender::~QELRender() = default;

void QELRender::Draw3DFace(QEL3DFaceGP&) {}

void QELRender::Draw3DPlanarFace(QEL3DPlanarFaceGP& face)
{
    Draw3DFace(face);
}

void QELRender::Draw3DCylinder(QEL3DCylinderGP&, int) {}

void QELRender::Draw3DCurvedPipe(QEL3DCurvedPipeGP&) {}

QELRender* QELRender::PushMatrix(QEL4x4Matrix&)
{
    return this;
}

QELRender* QELRender::PushMatrix(QEL3x3Matrix&)
{
    return this;
}

void QELRender::PopMatrix(QELRender*) {}

void QELRender::PushReference() {}

void QELRender::PopReference() {}

void QELRender::SetForeground(const int& color)
{
    if (_foregroundLock == 0)
    {
        _currentAttributes.SetColor(static_cast<unsigned int>(color));
    }
}

void QELRender::SetForegroundRGBA(int rgba)
{
    if (_foregroundLock == 0)
    {
        _currentAttributes.SetWord1(static_cast<std::uint32_t>(rgba));
    }
}

QELRender& QELRender::operator*=(const QEL3x3Matrix& matrix)
{
    QEL4x4Matrix widened;
    for (int column = 0; column < 3; ++column)
    {
        for (int row = 0; row < 3; ++row)
        {
            widened.m[4 * column + row] = matrix.m[3 * column + row];
        }
    }
    _currentMatrix *= widened;
    return *this;
}

QELRender& QELRender::operator*=(const QEL4x4Matrix& matrix)
{
    _currentMatrix *= matrix;
    return *this;
}

const QEL4x4Matrix& QELRender::GetCurrentMatrix() const
{
    return _currentMatrix;
}
