// QELMatrixStack: the transform stack a render keeps while a representation
// pushes and pops around its children. Entries are heap copies owned by the
// stack, bottom (first pushed) first; the pointer array doubles when full
// (1 the first time) and popping never shrinks it.
//
// A push that cannot be stored for want of memory is dropped and counted;
// while one is outstanding later pushes are dropped too and each pop cancels a
// dropped push first, so pushes and pops stay paired. Compose() is only
// meaningful while IsComplete(). Every dropped push is also counted for good
// (GetNbLostPushes), so a render can tell afterwards that it lost geometry.
#pragma once

#include "QEL4x4Matrix.h"
#include "QELPlatformExport.h"

class QEL_PLATFORM_API QELMatrixStack
{
public:
    // Pops never take the stack below `floor` entries (a render's own bottom).
    explicit QELMatrixStack(int floor = 0) : _floor(floor) {}
    QELMatrixStack(const QELMatrixStack&) = delete;
    QELMatrixStack& operator=(const QELMatrixStack&) = delete;
    ~QELMatrixStack();

    void Push(const QEL4x4Matrix& matrix);
    void Pop();

    // Identity, then `*=` with every entry from the top down to the bottom: the
    // innermost (most recently pushed) transform applies first.
    QEL4x4Matrix Compose() const;

    bool IsComplete() const { return _droppedPushes == 0; }
    int GetDepth() const { return _depth; }
    int GetCapacity() const { return _capacity; }
    int GetNbDroppedPushes() const { return _droppedPushes; }
    int GetNbLostPushes() const { return _lostPushes; }
    const QEL4x4Matrix* Get(int index) const
    {
        return index >= 0 && index < _depth ? _matrices[index] : nullptr;
    }

private:
    [[nodiscard]] bool PushCopy(const QEL4x4Matrix& matrix);

    QEL4x4Matrix** _matrices = nullptr;
    int _depth = 0;
    int _capacity = 0;
    int _droppedPushes = 0; // pushes refused for want of memory, not yet popped
    int _lostPushes = 0;    // pushes ever refused, never reset
    int _floor;
};
