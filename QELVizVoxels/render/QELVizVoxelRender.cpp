// QELVizVoxelRender: construction, the owned transform stack, the foreground
// rule and access to the tree. The triangulation lives beside it, in
// QELVizVoxelRenderTesselation.cpp.
//
// The stack is a platform QELMatrixStack: heap copies owned by the render,
// bottom (first pushed) at index 0, storage doubling from one slot, popping
// never shrinking it, and pushes that fail for want of memory paired with
// their pops.
#include "QELVizVoxelRender.h"

#include "QELVizVoxelTree.h"

#include <new>

QELVizVoxelRender::QELVizVoxelRender(const QELSupport& support, QELMathPointf& min,
                                     QELMathPointf& max)
    : QELRender(support), _voxelTree(new (std::nothrow) QELVizVoxelTree(min, max, 1))
{
}

QELVizVoxelRender::~QELVizVoxelRender()
{
    delete _voxelTree;
}

QELRender* QELVizVoxelRender::PushMatrix(QEL4x4Matrix& matrix)
{
    _matrixStack.Push(matrix);
    return this;
}

void QELVizVoxelRender::PopMatrix(QELRender*)
{
    _matrixStack.Pop();
}

// Taken by value: that is the exported signature other modules call.
void QELVizVoxelRender::SetInitialMatrix(
    QEL4x4Matrix matrix) // NOLINT(performance-unnecessary-value-param)
{
    _matrixStack.Push(matrix);
}

// A reference changes nothing a triangle capture keeps, so the host's pair is accepted and ignored.
void QELVizVoxelRender::PushReference() {}

void QELVizVoxelRender::PopReference() {}

// The indexed colour never reaches a voxel: only the RGBA form is kept.
void QELVizVoxelRender::SetForeground(const int&) {}

void QELVizVoxelRender::SetForegroundRGBA(int rgba)
{
    if (GetForegroundLock() == 0)
    {
        _foregroundRGBA = rgba;
    }
}

QELVizVoxelTree* QELVizVoxelRender::GetVoxelTree()
{
    return _voxelTree;
}

QELVizPtrList<QELVizVoxelTree> QELVizVoxelRender::GetVoxelTrees()
{
    // Without a tree, or without memory for the list's array, the list is
    // empty: a caller never meets a null item.
    QELVizPtrList<QELVizVoxelTree> trees;
    if (_voxelTree != nullptr)
    {
        static_cast<void>(trees.Append(_voxelTree));
    }
    return trees;
}

// Part of the exported interface; triangles arrive with their normals, so nothing computes one.
void QELVizVoxelRender::TriangleNormal(float, float, float, float, float, float, float, float,
                                       float, float*, float*, float*)
{
}

// The level tables need no pass after insertion.
void QELVizVoxelRender::OptimizeVoxelTree() {}

// Part of the exported interface; triangles reach the tree through AddTriangle instead.
int QELVizVoxelRender::FillInsertTriangle(float, float, float, float, float, float, float, float,
                                          float)
{
    return 0;
}

// The render draws nothing itself; it only captures what is drawn into it.
void QELVizVoxelRender::ObjectRender_Draw() {}
