// QELVizHXBVoxelGenerator: the implementation object of the voxel generator
// component. It carries no state; FillContainer measures a representation,
// voxelises it and streams the voxel representation into a container.
//
// FillContainer and GetFlag are plain members that only the tie calls, so
// they are not in this class's method table. The meta-class handle is made on
// first use, which is the registration while the library loads.
#pragma once

#include "QELBaseUnknown.h"
#include "QELVizVoxelsExport.h"
#include "QELWinTypes.h"

class QELHXBContainer;
class QELMetaClass;
class QELRep;

class QELVizHXBVoxelGenerator : public QELBaseUnknown
{
public:
    QELVizHXBVoxelGenerator() = default;
    ~QELVizHXBVoxelGenerator() override;

    QELMetaClass* GetMetaObject() const override;
    const char* IsA() const override;
    int IsAKindOf(const char* className) const override;

    // 0 once the voxel representation of `rep` is streamed into `container`,
    // an empty one included; 0x80004005 for a null rep or container, and when
    // memory ran out anywhere on the way (a dropped push, the tree, the
    // representation or its stream), so a partial result is never a success.
    HRESULT FillContainer(QELHXBContainer* container, void* reserved, QELRep* rep);
    // Writes 0 to *flag and returns 0; E_POINTER for a null flag.
    HRESULT GetFlag(QELHXBContainer* container, QELRep* rep, unsigned char* flag);

    // The implementation meta-class (name "QELVizHXBVoxelGenerator", type of
    // class 3), made on the first call.
    static QELMetaClass* MetaObject();
};

// The creation function the tie services call for a new implementation
// object; null when it cannot be allocated. The library never calls it.
QELBaseUnknown* CreateGeneratorImpl();

// The module's marker: always 1.
extern "C" QELVIZ_VOXELS_API int ORVANDE_KBX2_INTERNAL_QELVizVoxels();
