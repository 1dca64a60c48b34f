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
// into the container's streamer and released; false when there is no tree, the
// tree ran out of memory, or the representation could not be built or streamed.
[[nodiscard]] bool StreamVoxelRep(QELVizVoxelTree* tree, QELHXBContainer& container)
{
    QELStreamer* streamer = container.GetStreamer();
    if (tree == nullptr || streamer == nullptr)
    {
        return false;
    }
    QELVizVoxelRep* voxelRep = tree->BuildRep();
    if (voxelRep == nullptr)
    {
        return false;
    }
    voxelRep->SetGraphicAttributeSet(tree->GetDominantAttribute());
    voxelRep->Stream(*streamer, 0);
    voxelRep->Destroy();
    return !streamer->IsFailed();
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
    // is built on them all the same, and an empty result is a success.
    static_cast<void>(boxRender.GetBoundingBox(minCorner, maxCorner));
    if (boxRender.GetNbLostPushes() > 0)
    {
        return E_FAIL; // part of the model was never measured
    }

    QELVizVoxelRender voxelRender(support, minCorner, maxCorner);
    rep->Draw(voxelRender, 1);
    // Geometry dropped for want of memory, or a representation that could not be
    // built or streamed, is a failure and never a smaller success.
    if (voxelRender.GetNbLostPushes() > 0)
    {
        return E_FAIL;
    }
    return StreamVoxelRep(voxelRender.GetVoxelTree(), *container) ? S_OK : E_FAIL;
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
