// The generator's implementation object: its meta-class, its creation
// function and FillContainer, the whole voxelisation of one representation.
//
// FillContainer is a pipeline of two drawing passes over the same
// representation: one into the platform's bounding-box render to measure it,
// one into a voxel render built on that box. All its working objects are
// locals of the call, destroyed in reverse order (voxel render with its tree,
// bounding-box render, support); only the container's bytes outlast it.
#include "QELVizHXBVoxelGenerator.h"

#include "QEL3DBoundingBoxRender.h"
#include "QELHXBContainer.h"
#include "QELMathPointf.h"
#include "QELMathTransformation.h"
#include "QELMetaClass.h"
#include "QELRep.h"
#include "QELStreamer.h"
#include "QELSupport.h"
#include "QELVizVoxelRender.h"
#include "QELVizVoxelRep.h"
#include "QELVizVoxelTree.h"

namespace
{
constexpr ENUMTypeOfClass kGeneratorTypeOfClass = static_cast<ENUMTypeOfClass>(3);
constexpr long kGeneratorInstanceSize = 32;

QELMetaClass* _generatorMetaClass = nullptr;

// The tree's representation, with the tree's dominant attribute set, written
// into the container's streamer and released. No tree or no representation:
// nothing is written.
void StreamVoxelRep(QELVizVoxelTree* tree, QELHXBContainer& container)
{
    if (tree == nullptr)
    {
        return;
    }
    QELVizVoxelRep* voxelRep = tree->BuildRep();
    if (voxelRep == nullptr)
    {
        return;
    }
    voxelRep->SetGraphicAttributeSet(tree->GetDominantAttribute());
    QELStreamer* streamer = container.GetStreamer();
    if (streamer != nullptr)
    {
        voxelRep->Stream(*streamer, 0);
    }
    voxelRep->Destroy();
}
} // namespace

// The size recorded is that of the 64-bit host's objects.
static_assert(sizeof(void*) != 8 || sizeof(QELVizHXBVoxelGenerator) == kGeneratorInstanceSize,
              "the meta-class records the size of one implementation object");

QELVizHXBVoxelGenerator::~QELVizHXBVoxelGenerator() = default;

QELMetaClass* QELVizHXBVoxelGenerator::MetaObject()
{
    if (_generatorMetaClass == nullptr)
    {
        _generatorMetaClass = fct_RetrieveMetaObject(
            "QELVizHXBVoxelGenerator", kGeneratorTypeOfClass, QELBaseUnknown::MetaObject(),
            "Voxels", "VisualizationBase", kGeneratorInstanceSize);
    }
    return _generatorMetaClass;
}

QELMetaClass* QELVizHXBVoxelGenerator::GetMetaObject() const
{
    return MetaObject();
}

const char* QELVizHXBVoxelGenerator::IsA() const
{
    const QELMetaClass* meta = MetaObject();
    return meta != nullptr ? meta->_className : "";
}

int QELVizHXBVoxelGenerator::IsAKindOf(const char* className) const
{
    const QELMetaClass* meta = MetaObject();
    return meta != nullptr ? meta->IsAKindOf(className) : 0;
}

HRESULT QELVizHXBVoxelGenerator::FillContainer(QELHXBContainer* container, void*, QELRep* rep)
{
    if (rep == nullptr || container == nullptr)
    {
        return E_FAIL;
    }

    QELMathPointf minCorner(0.0f, 0.0f, 0.0f);
    QELMathPointf maxCorner(0.0f, 0.0f, 0.0f);
    QELSupport support(100, 100, nullptr);
    QELMathTransformation transformation;
    QEL3DBoundingBoxRender boxRender(support, transformation);

    rep->Draw(boxRender, 1);
    // An empty measurement leaves the corners at the origin; the voxel render
    // is built on them all the same.
    static_cast<void>(boxRender.GetBoundingBox(minCorner, maxCorner));

    QELVizVoxelRender voxelRender(support, minCorner, maxCorner);
    rep->Draw(voxelRender, 1);
    StreamVoxelRep(voxelRender.GetVoxelTree(), *container);
    return S_OK;
}

HRESULT QELVizHXBVoxelGenerator::GetFlag(QELHXBContainer*, QELRep*, unsigned char* flag)
{
    if (flag == nullptr)
    {
        return E_POINTER;
    }
    *flag = 0;
    return S_OK;
}

QELBaseUnknown* CreateGeneratorImpl()
{
    QELVizHXBVoxelGenerator* impl = new QELVizHXBVoxelGenerator();
    return impl;
}

int ORVANDE_KBX2_INTERNAL_QELVizVoxels()
{
    return 1;
}
