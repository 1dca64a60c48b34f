// QELVizVoxelRender: construction, the owned transform stack, the foreground
// rule and access to the tree. The triangulation lives beside it, in
// QELVizVoxelRenderTesselation.cpp.
//
// The stack holds heap copies, bottom (first pushed) at index 0; its storage
// doubles when full, starting at one slot, and popping never shrinks it.
#include "QELVizVoxelRender.h"

#include "QELVizVoxelTree.h"

#include <climits>
#include <new>

QELVizVoxelRender::QELVizVoxelRender(const QELSupport& support, QELMathPointf& min,
                                     QELMathPointf& max)
    : QELRender(support), _voxelTree(new (std::nothrow) QELVizVoxelTree(min, max, 1))
{
}

QELVizVoxelRender::~QELVizVoxelRender()
{
    delete _voxelTree;
    for (int i = 0; i < _stackDepth; ++i)
    {
        delete _matrixStack[i];
    }
    delete[] _matrixStack;
}

bool QELVizVoxelRender::PushCopy(const QEL4x4Matrix& matrix)
{
    QEL4x4Matrix* copy = new (std::nothrow) QEL4x4Matrix;
    if (copy == nullptr)
    {
        return false;
    }
    *copy = matrix;
    if (_stackDepth == _stackCapacity)
    {
        const int grownCapacity =
            _stackCapacity == 0 ? 1 : (_stackCapacity <= INT_MAX / 2 ? 2 * _stackCapacity : 0);
        QEL4x4Matrix** grown =
            grownCapacity == 0 ? nullptr : new (std::nothrow) QEL4x4Matrix*[grownCapacity];
        if (grown == nullptr)
        {
            delete copy;
            return false;
        }
        for (int i = 0; i < _stackDepth; ++i)
        {
            grown[i] = _matrixStack[i];
        }
        delete[] _matrixStack;
        _matrixStack = grown;
        _stackCapacity = grownCapacity;
    }
    _matrixStack[_stackDepth++] = copy;
    return true;
}

void QELVizVoxelRender::Push(const QEL4x4Matrix& matrix)
{
    // Once a push is missing, later ones would stack on a wrong frame and the
    // pops could no longer be told apart, so they are all dropped until it is popped.
    if (_droppedPushes > 0 || !PushCopy(matrix))
    {
        ++_droppedPushes;
    }
}

QELRender* QELVizVoxelRender::PushMatrix(QEL4x4Matrix& matrix)
{
    Push(matrix);
    return this;
}

void QELVizVoxelRender::PopMatrix(QELRender*)
{
    if (_droppedPushes > 0)
    {
        --_droppedPushes;
        return;
    }
    if (_stackDepth == 0)
    {
        return;
    }
    delete _matrixStack[--_stackDepth];
}

// Taken by value: that is the exported signature other modules call.
void QELVizVoxelRender::SetInitialMatrix(
    QEL4x4Matrix matrix) // NOLINT(performance-unnecessary-value-param)
{
    Push(matrix);
}

void QELVizVoxelRender::PushReference() {}

void QELVizVoxelRender::PopReference() {}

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

void QELVizVoxelRender::TriangleNormal(float, float, float, float, float, float, float, float,
                                       float, float*, float*, float*)
{
}

void QELVizVoxelRender::OptimizeVoxelTree() {}

int QELVizVoxelRender::FillInsertTriangle(float, float, float, float, float, float, float, float,
                                          float)
{
    return 0;
}

void QELVizVoxelRender::ObjectRender_Draw() {}
