// QELPrimitiveRep: a leaf that draws its primitives in order, each through the
// draw call of its own kind (QEL3DBoundingGP::DrawInto), so a render sees the
// same calls it would see from a host's tessellated body.
#include "QELPrimitiveRep.h"

#include "QEL3DBoundingGP.h"

QELPrimitiveRep::~QELPrimitiveRep()
{
    for (int i = 0; i < _primitives.Size(); ++i)
    {
        delete _primitives[i];
    }
}

void QELPrimitiveRep::Draw(QELRender& render, int)
{
    for (int i = 0; i < _primitives.Size(); ++i)
    {
        _primitives[i]->DrawInto(render);
    }
}

int QELPrimitiveRep::AddPrimitive(QEL3DBoundingGP* primitive)
{
    if (primitive == nullptr)
    {
        return 0;
    }
    if (_primitives.Append(primitive) == 0)
    {
        delete primitive;
        return 0;
    }
    return 1;
}
