// TIEQELIHXBContainerQELVizHXBVoxelGenerator: the tie through which the host
// calls the generator as a QELIHXBContainer.
//
// Its method table is the root's seventeen operations (1-7 forwarded to the
// tie services) and then FillContainer and GetFlag, each run on the tie's
// implementation inside the call bracket of the process's call context. The
// tie counts no reference when the factory returns it; its last Release
// deletes it.
#pragma once

#include "QELBaseUnknown.h"
#include "QELIHXBContainer.h"
#include "QELVizVoxelsExport.h"
#include "QELWinTypes.h"

class QELHXBContainer;
class QELMetaClass;
class QELRep;

// The exported factory: a new tie serving `implementation` (null: a new
// implementation object) with `link` as its link object, or null when the tie
// cannot be allocated.
extern "C" QELVIZ_VOXELS_API QELBaseUnknown*
CreateTIEQELIHXBContainerQELVizHXBVoxelGenerator(QELBaseUnknown* implementation,
                                                 QELBaseUnknown* link);

class TIEQELIHXBContainerQELVizHXBVoxelGenerator : public QELIHXBContainer
{
public:
    TIEQELIHXBContainerQELVizHXBVoxelGenerator() = default;
    ~TIEQELIHXBContainerQELVizHXBVoxelGenerator() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    using QELBaseUnknown::QueryInterface; // the by-name form stays the root's
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** out) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nbNames, LCID locale,
                                            DISPID* outIds) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID locale, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argumentError) override;

    QELMetaClass* GetMetaObject() const override;

    HRESULT FillContainer(QELHXBContainer* container, void* reserved, QELRep* rep) override;
    HRESULT GetFlag(QELHXBContainer* container, QELRep* rep, unsigned char* flag) override;

    // The tie meta-class (name "QELIHXBContainer", type of class 6), made on
    // the first call; null while its allocation fails, retried on the next.
    static QELMetaClass* MetaObject();

private:
    friend QELBaseUnknown* ::CreateTIEQELIHXBContainerQELVizHXBVoxelGenerator(QELBaseUnknown*,
                                                                              QELBaseUnknown*);
};
