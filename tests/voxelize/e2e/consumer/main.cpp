// A host module in miniature, built from an installed package: it uses the
// exported tree directly, then creates the component through the platform's
// dictionary and has it fill a container from a one-face representation.
// Exit status 0 when every step gave what it should; otherwise the step fails
// with a line on standard error.
#include "QEL3DBoundingGP.h"
#include "QELFillDictionary.h"
#include "QELHXBContainer.h"
#include "QELIHXBContainer.h"
#include "QELPrimitiveRep.h"
#include "QELVizVoxelTree.h"

#include <cstdio>
#include <new>

namespace
{

int Fail(const char* step)
{
    std::fprintf(stderr, "consumer: %s\n", step);
    return 1;
}

} // namespace

int main()
{
    QELMathPointf min(0.0f, 0.0f, 0.0f);
    QELMathPointf max(16.0f, 16.0f, 16.0f);
    QELVizVoxelTree::SetSizeInMM(2.0f);
    QELVizVoxelTree tree(min, max, 1);
    tree.AddTriangle(0, 0, 0, 16, 0, 0, 0, 16, 0, 0, 0, 1, QELGraphicAttributeSet());
    if (tree.GetNbLevels() != 3 || tree.GetNbBoxes(0) != 4)
    {
        return Fail("the tree did not size or fill as expected");
    }

    void* raw = nullptr;
    if (QELCreateInstance("QELVizHXBVoxelGenerator", "QELIHXBContainer", &raw) != S_OK ||
        raw == nullptr)
    {
        return Fail("the component is not in the dictionary");
    }
    QELIHXBContainer* component = static_cast<QELIHXBContainer*>(raw);

    QELTessellation face;
    face.vertices = {0, 0, 0, 16, 0, 0, 0, 16, 0};
    face.normals = {0, 0, 1};
    face.triangles = {0, 3, 6};
    QELPrimitiveRep* rep = new (std::nothrow) QELPrimitiveRep();
    if (rep == nullptr || rep->AddPrimitive(new (std::nothrow) QEL3DFaceGP(face)) == 0)
    {
        return Fail("out of memory");
    }
    QELHXBContainer container("consumer");
    const HRESULT filled = component->FillContainer(&container, nullptr, rep);
    component->Release();
    rep->Destroy();
    if (filled != S_OK || container.GetStreamer()->GetLength() == 0)
    {
        return Fail("FillContainer streamed nothing");
    }
    std::puts("consumer: ok");
    return 0;
}
