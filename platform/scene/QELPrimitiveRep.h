// QELPrimitiveRep: a leaf of the scene graph holding tessellated primitives.
// Drawing it issues, for every primitive in order, the draw call of that
// primitive's kind (face, planar face, cylinder, curved pipe) through
// QEL3DBoundingGP::DrawInto; it pushes no matrix of its own.
//
// Ownership: the leaf owns its primitives (allocated with new, or new with
// std::nothrow) and deletes them when destroyed. AddPrimitive takes the
// primitive in every case and deletes it at once when it cannot be stored.
#pragma once

#include "QELPlatformExport.h"
#include "QELRep.h"
#include "QELVizPtrList.h"

class QEL3DBoundingGP;
class QELRender;

class QEL_PLATFORM_API QELPrimitiveRep : public QELRep
{
public:
    QELPrimitiveRep() = default;
    ~QELPrimitiveRep() override;

    // `mode` is not used: every primitive draws the same way in every mode.
    void Draw(QELRender& render, int mode) override;

    // 1 when `primitive` was appended; 0 for a null primitive or when the list
    // could not grow, in which case the primitive has already been deleted.
    [[nodiscard]] int AddPrimitive(QEL3DBoundingGP* primitive);

    int GetNbPrimitives() const { return _primitives.Size(); }
    // Null outside 0 .. GetNbPrimitives() - 1.
    QEL3DBoundingGP* GetPrimitive(int index) const
    {
        return index >= 0 && index < _primitives.Size() ? _primitives[index] : nullptr;
    }

private:
    QELVizPtrList<QEL3DBoundingGP> _primitives;
};
