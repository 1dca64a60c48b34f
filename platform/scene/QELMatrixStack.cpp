// QELMatrixStack: owned heap copies on a doubling pointer array, with pushes
// that fail for want of memory dropped and paired with their pops.
#include "QELMatrixStack.h"

#include <climits>
#include <new>

QELMatrixStack::~QELMatrixStack()
{
    for (int i = 0; i < _depth; ++i)
    {
        delete _matrices[i];
    }
    delete[] _matrices;
}

bool QELMatrixStack::PushCopy(const QEL4x4Matrix& matrix)
{
    QEL4x4Matrix* copy = new (std::nothrow) QEL4x4Matrix;
    if (copy == nullptr)
    {
        return false;
    }
    *copy = matrix;
    if (_depth == _capacity)
    {
        const int grownCapacity =
            _capacity == 0 ? 1 : (_capacity <= INT_MAX / 2 ? 2 * _capacity : 0);
        QEL4x4Matrix** grown =
            grownCapacity == 0 ? nullptr : new (std::nothrow) QEL4x4Matrix*[grownCapacity];
        if (grown == nullptr)
        {
            delete copy;
            return false;
        }
        for (int i = 0; i < _depth; ++i)
        {
            grown[i] = _matrices[i];
        }
        delete[] _matrices;
        _matrices = grown;
        _capacity = grownCapacity;
    }
    _matrices[_depth++] = copy;
    return true;
}

void QELMatrixStack::Push(const QEL4x4Matrix& matrix)
{
    // Once a push is missing, later ones would stack on a wrong frame and the
    // pops could no longer be told apart, so they are all dropped until it is popped.
    if (_droppedPushes > 0 || !PushCopy(matrix))
    {
        ++_droppedPushes;
        _lostPushes = _lostPushes < INT_MAX ? _lostPushes + 1 : _lostPushes;
    }
}

void QELMatrixStack::Pop()
{
    if (_droppedPushes > 0)
    {
        --_droppedPushes;
        return;
    }
    if (_depth <= _floor)
    {
        return;
    }
    delete _matrices[--_depth];
}

QEL4x4Matrix QELMatrixStack::Compose() const
{
    QEL4x4Matrix world;
    for (int i = _depth - 1; i >= 0; --i)
    {
        world *= *_matrices[i];
    }
    return world;
}
