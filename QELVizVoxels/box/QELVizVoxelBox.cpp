// QELVizVoxelBox nodes: construction, the stack-free destruction of a subtree,
// child creation and triangle insertion. Insertion is the plain octree descent:
// accept by the all-inside test or else the exact overlap test, keep the
// heaviest normal, offer the triangle to all eight octants and drop the
// would-be children that stayed empty. A box refines while its half size is
// still at least the minimum (the comparison is strict: m > h rejects).
#include "QELVizVoxelBox.h"

#include "QELVizTriangleCube.h"
#include "QELVizVoxelGeometry.h"
#include "QELVizWidenedHalf.h"

#include <cmath>
#include <new>

namespace
{
// Slot 7 doubles as the "next" link while a subtree is dismantled.
constexpr int kLinkSlot = 7;

// A box refines only down to a positive, finite floor and from a finite size;
// without one the halving never reaches the floor and the descent does not end.
bool SizeAcceptsTriangles(float halfSize, float minHalfSize)
{
    return std::isfinite(minHalfSize) && minHalfSize > 0.0f && std::isfinite(halfSize) &&
           halfSize >= minHalfSize;
}

// Deletes a whole subtree with constant stack use. A node that still has a
// child in slots 0-6 is rotated under that child's slot 7; a node left with
// at most slot 7 is deleted after stepping on to that child. A lifted node
// only ever sits in a slot 7 afterwards, so each node is lifted at most once
// and the work is linear. No destructor ever sees a child, so even a chain
// made arbitrarily deep by outside CreateChild calls costs no stack.
void DeleteSubtree(QELVizVoxelBox* node)
{
    while (node != nullptr)
    {
        QELVizVoxelBox** slots = node->GetChildren();
        int k = 0;
        while (k < kLinkSlot && slots[k] == nullptr)
        {
            ++k;
        }
        if (k < kLinkSlot)
        {
            QELVizVoxelBox* child = slots[k];
            QELVizVoxelBox** childSlots = child->GetChildren();
            slots[k] = childSlots[kLinkSlot];
            childSlots[kLinkSlot] = node;
            node = child;
        }
        else
        {
            QELVizVoxelBox* next = slots[kLinkSlot];
            slots[kLinkSlot] = nullptr;
            delete node;
            node = next;
        }
    }
}
} // namespace

QELVizVoxelBox::QELVizVoxelBox() : QELVizVoxelBox(QELMathPointf(0.0f, 0.0f, 0.0f), 0.0f, 0.0f) {}

QELVizVoxelBox::QELVizVoxelBox(const QELMathPointf& center, float halfSize, float minHalfSize)
    : _children{}, _center(center), _halfSize(halfSize),
      _minHalfSize(minHalfSize), _normal{0.0f, 0.0f, 0.0f}, _normalWeight(0.0f), _hasTriangles(0),
      _leafNode(0), _outOfMemory(0)
{
}

QELVizVoxelBox::~QELVizVoxelBox()
{
    for (QELVizVoxelBox*& slot : _children)
    {
        QELVizVoxelBox* child = slot;
        slot = nullptr;
        DeleteSubtree(child);
    }
}

int QELVizVoxelBox::AddTriangle(float x0, float y0, float z0, float x1, float y1, float z1,
                                float x2, float y2, float z2, float nx, float ny, float nz,
                                float weight)
{
    const float triangle[12] = {x0, y0, z0, x1, y1, z1, x2, y2, z2, nx, ny, nz};
    if (!Accepts(triangle, _halfSize))
    {
        return 0;
    }
    Refine(triangle, weight, QELVizRoundingUnit(_center, _halfSize), 0);
    return 1;
}

int QELVizVoxelBox::Accepts(const float t[12], float testHalf) const
{
    if (!SizeAcceptsTriangles(_halfSize, _minHalfSize))
    {
        return 0;
    }
    return TriangleInsideCube(_center, testHalf, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7],
                              t[8]) != 0 ||
                   TriangleCubeOverlap(_center, testHalf, t[0], t[1], t[2], t[3], t[4], t[5], t[6],
                                       t[7], t[8]) != 0
               ? 1
               : 0;
}

void QELVizVoxelBox::Refine(const float t[12], float weight, float unit, int depth)
{
    // Strictly heavier only: ties keep the earlier normal, and a NaN weight never wins.
    if (weight > _normalWeight)
    {
        _normal[0] = t[9];
        _normal[1] = t[10];
        _normal[2] = t[11];
        _normalWeight = weight;
    }
    _hasTriangles = 1;

    // Own halves first; only when no child passes, the widened half of QELVizWidenedHalf.h.
    const float childHalf = _halfSize * 0.5f;
    const float halves[2] = {childHalf, QELVizWidenedHalf(childHalf, depth + 1, unit)};
    for (const float testHalf : halves)
    {
        int reached = 0;
        for (int k = 0; k < 8; ++k)
        {
            CreateChild(*this, _children[k], k);
            QELVizVoxelBox* child = _children[k];
            if (child == nullptr)
            {
                continue; // no memory for it: CreateChild has recorded the loss
            }
            const int accepted = child->Accepts(t, testHalf);
            if (accepted != 0)
            {
                child->Refine(t, weight, unit, depth + 1);
                _outOfMemory |= child->_outOfMemory;
                reached = 1;
            }
            else if (!child->_hasTriangles)
            {
                delete child;
                _children[k] = nullptr;
            }
        }
        if (reached != 0 || !SizeAcceptsTriangles(childHalf, _minHalfSize))
        {
            return;
        }
    }
}

void QELVizVoxelBox::CreateChild(QELVizVoxelBox& parent, QELVizVoxelBox*& slot, int octant)
{
    if (slot != nullptr || octant < 0 || octant > 7)
    {
        return;
    }
    QELMathPointf childCenter;
    float childHalfSize = 0.0f;
    ComputeChildPosition(octant, parent._center, parent._halfSize, childCenter, childHalfSize);
    slot = new (std::nothrow) QELVizVoxelBox(childCenter, childHalfSize, parent._minHalfSize);
    if (slot == nullptr)
    {
        parent._outOfMemory = 1;
    }
}

unsigned int QELVizVoxelBox::GetDepth()
{
    unsigned int deepest = 0;
    for (QELVizVoxelBox* child : _children)
    {
        if (child != nullptr && child->_hasTriangles)
        {
            const unsigned int childDepth = child->GetDepth();
            deepest = childDepth > deepest ? childDepth : deepest;
        }
    }
    return deepest + 1;
}
