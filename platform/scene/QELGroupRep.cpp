// QELGroupRep: push the group's matrix, draw the children in order, pop with
// what the push returned, as a host's grouping node does. The render decides
// what a push means; the group only keeps pushes and pops paired.
#include "QELGroupRep.h"

#include "QELRender.h"

QELGroupRep::~QELGroupRep()
{
    for (int i = 0; i < _children.Size(); ++i)
    {
        _children[i]->Destroy();
    }
}

void QELGroupRep::Draw(QELRender& render, int mode)
{
    QELRender* pushed = render.PushMatrix(_matrix);
    for (int i = 0; i < _children.Size(); ++i)
    {
        _children[i]->Draw(render, mode);
    }
    render.PopMatrix(pushed);
}

int QELGroupRep::AddChild(QELRep* child)
{
    if (child == nullptr)
    {
        return 0;
    }
    if (_children.Append(child) == 0)
    {
        child->Destroy();
        return 0;
    }
    return 1;
}
