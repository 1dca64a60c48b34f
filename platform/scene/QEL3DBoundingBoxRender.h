// QEL3DBoundingBoxRender: measures what a representation draws. It keeps the
// same transform stack as the voxel render (the transformation's matrix at the
// bottom, then every push), composes it the same way for each primitive
// (identity, then *= from the top down) and maps with QEL4x4Matrix::Map, so the
// box holds bit for bit the points the voxel render will hand to its tree.
// Only vertices a triangle reaches count (separate triangles, strips and fans
// of three or more indices); non-finite points are skipped.
#pragma once

#include "QEL4x4Matrix.h"
#include "QELMathPointf.h"
#include "QELMathTransformation.h"
#include "QELMatrixStack.h"
#include "QELPlatformExport.h"
#include "QELRender.h"

class QEL3DBoundingGP;
class QELSupport;

class QEL_PLATFORM_API QEL3DBoundingBoxRender : public QELRender
{
public:
    QEL3DBoundingBoxRender(const QELSupport& support, const QELMathTransformation& transformation);
    QEL3DBoundingBoxRender(const QEL3DBoundingBoxRender&) = delete;
    QEL3DBoundingBoxRender& operator=(const QEL3DBoundingBoxRender&) = delete;
    ~QEL3DBoundingBoxRender() override;

    void Draw3DFace(QEL3DFaceGP& face) override;
    void Draw3DPlanarFace(QEL3DPlanarFaceGP& face) override;
    void Draw3DCylinder(QEL3DCylinderGP& cylinder, int mode) override;
    void Draw3DCurvedPipe(QEL3DCurvedPipeGP& pipe) override;
    QELRender* PushMatrix(QEL4x4Matrix& matrix) override;
    using QELRender::PushMatrix; // the 3x3 form keeps the base's behaviour
    void PopMatrix(QELRender* pushed) override;

    // Writes the minimum and maximum corners and returns 1 once at least one
    // point was measured; before that it leaves both corners untouched and
    // returns 0.
    long GetBoundingBox(QELMathPointf& min, QELMathPointf& max) const;

    // Pushes of matrices currently stacked, the transformation's one included.
    int GetStackDepth() const { return _matrixStack.GetDepth(); }
    // Pushes dropped for want of memory, ever: what was drawn under them is not measured.
    int GetNbLostPushes() const { return _matrixStack.GetNbLostPushes(); }

private:
    void Measure(QEL3DBoundingGP& primitive);
    void AddPoint(const QELMathPointf& point);

    // The transformation's matrix at the bottom, which no pop removes.
    QELMatrixStack _matrixStack{1};
    int _hasBox = 0;
    QELMathPointf _min;
    QELMathPointf _max;
};
