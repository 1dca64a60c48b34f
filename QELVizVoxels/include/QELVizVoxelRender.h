// QELVizVoxelRender: a render visitor that rasterises nothing. It keeps the
// transform stack that a representation pushes and pops, turns every face,
// planar face, cylinder and curved pipe drawn into it into world-space
// triangles and hands them to the voxel tree it owns. Normals pass untransformed
// and unnormalised; in single-normal mode strip and fan triangles carry the
// primitive's normal unchanged, whatever their winding: the tree never compares
// a normal with the winding.
#pragma once

#include "QELVizVoxelsExport.h"

#include "QEL4x4Matrix.h"
#include "QELMathPointf.h"
#include "QELMatrixStack.h"
#include "QELRender.h"
#include "QELVizPtrList.h"

class QEL3DBoundingGP;
class QELGraphicAttributeSet;
class QELSupport;
class QELVizVoxelTree;

// Out of memory: a push whose copy cannot be stored is dropped and counted;
// while one is outstanding every further push is dropped too and every pop
// undoes one of them first, so pushes and pops stay paired, and primitives
// drawn meanwhile are ignored, since their frame is unknown. The loss is
// recorded for good (GetNbLostPushes), so the caller knows the tree holds
// less than was drawn. Without a tree, captured triangles are dropped.
class QELVIZ_VOXELS_API QELVizVoxelRender : public QELRender
{
public:
    QELVizVoxelRender(const QELSupport& support, QELMathPointf& min, QELMathPointf& max);
    QELVizVoxelRender(const QELVizVoxelRender&) = delete;
    QELVizVoxelRender& operator=(const QELVizVoxelRender&) = delete;
    ~QELVizVoxelRender() override;

    void Draw3DFace(QEL3DFaceGP& face) override;
    void Draw3DPlanarFace(QEL3DPlanarFaceGP& face) override;
    void Draw3DCylinder(QEL3DCylinderGP& cylinder, int mode) override;
    void Draw3DCurvedPipe(QEL3DCurvedPipeGP& pipe) override;
    QELRender* PushMatrix(QEL4x4Matrix& matrix) override;
    using QELRender::PushMatrix; // the 3x3 form keeps the platform's behaviour
    void PopMatrix(QELRender* pushed) override;
    void PushReference() override;
    void PopReference() override;
    void SetForeground(const int& color) override;
    void SetForegroundRGBA(int rgba) override;

    void SetInitialMatrix(QEL4x4Matrix matrix);
    QELVizVoxelTree* GetVoxelTree();
    QELVizPtrList<QELVizVoxelTree> GetVoxelTrees();

    // Inspection of the transform stack, bottom (first pushed) at index 0.
    int GetStackDepth() const { return _matrixStack.GetDepth(); }
    int GetStackCapacity() const { return _matrixStack.GetCapacity(); }
    int GetNbDroppedPushes() const { return _matrixStack.GetNbDroppedPushes(); }
    // Pushes ever dropped for want of memory, with the primitives drawn under them.
    int GetNbLostPushes() const { return _matrixStack.GetNbLostPushes(); }
    int GetForegroundRGBA() const { return _foregroundRGBA; }
    // Null outside 0 .. depth - 1.
    const QEL4x4Matrix* GetStackedMatrix(int index) const { return _matrixStack.Get(index); }

protected:
    // Forwards one captured triangle to the tree; virtual so that a subclass
    // can watch or redirect what the triangulation produces.
    virtual void AddTriangle(float x0, float y0, float z0, float x1, float y1, float z1, float x2,
                             float y2, float z2, float nx, float ny, float nz,
                             const QELGraphicAttributeSet& attributes);
    void PartTesselation(QEL3DBoundingGP* primitive);
    void TriangleNormal(float x0, float y0, float z0, float x1, float y1, float z1, float x2,
                        float y2, float z2, float* nx, float* ny, float* nz);
    void OptimizeVoxelTree();

private:
    int FillInsertTriangle(float x0, float y0, float z0, float x1, float y1, float z1, float x2,
                           float y2, float z2);
    void ObjectRender_Draw();

    QELMatrixStack _matrixStack; // owned heap copies, bottom first
    int _foregroundRGBA = 0;
    QELVizVoxelTree* _voxelTree = nullptr;
};
