// QELGroupRep: a grouping node of the scene graph. It draws itself the way a
// host's group does: push its own matrix, draw every child in order, pop with
// the value the push returned.
//
// Ownership: the group owns its children and releases each through its
// virtual Destroy when the group is destroyed. AddChild takes the child in
// every case: when it cannot be stored it is released at once, so a caller
// never has to clean up after a failed add.
#pragma once

#include "QEL4x4Matrix.h"
#include "QELPlatformExport.h"
#include "QELRep.h"
#include "QELVizPtrList.h"

class QELRender;

class QEL_PLATFORM_API QELGroupRep : public QELRep
{
public:
    QELGroupRep() = default;
    explicit QELGroupRep(const QEL4x4Matrix& matrix) : _matrix(matrix) {}
    ~QELGroupRep() override;

    // Push the group's matrix, draw the children, pop; `mode` is passed on.
    void Draw(QELRender& render, int mode) override;

    // 1 when `child` was appended; 0 for a null child or when the list could
    // not grow, in which case the child has already been released.
    [[nodiscard]] int AddChild(QELRep* child);

    int GetNbChildren() const { return _children.Size(); }
    // Null outside 0 .. GetNbChildren() - 1.
    QELRep* GetChild(int index) const
    {
        return index >= 0 && index < _children.Size() ? _children[index] : nullptr;
    }

    void SetMatrix(const QEL4x4Matrix& matrix) { _matrix = matrix; }
    const QEL4x4Matrix& GetMatrix() const { return _matrix; }

private:
    QEL4x4Matrix _matrix; // pushed around the children; identity by default
    QELVizPtrList<QELRep> _children;
};
