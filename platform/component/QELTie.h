// The tie services: a tie is the object that offers one interface for an
// implementation object; these functions keep its state in the root members
// _impl, _refCount and _link.
//
// A tie holds one counted reference on its implementation and, if given one,
// on its link object, which answers the interfaces the tie does not know; the
// last Tie_Release gives both back. A new tie counts no reference: whoever
// hands it out AddRefs it. The process has one call context (Tie_StackCtx).
#pragma once

#include "QELMetaClass.h"
#include "QELPlatformExport.h"
#include "QELWinTypes.h"

class QELBaseUnknown;

// Fills *implSlot and *linkSlot and returns the call context, made on the
// first call when `context` is null (null only if that allocation fails).
// The implementation is `existing` when it answers `implIID`, else, when
// `createNow` is nonzero, a new one from `create`; the tie's reference on it
// is taken through its QueryInterface(implIID). `link`, when not null, is
// AddRef'd and kept in *linkSlot.
QEL_PLATFORM_API QELBaseUnknown* Tie_Construct(IUnknown* tie, QELMetaClass* tieMeta,
                                               QELBaseUnknown** implSlot, int createNow,
                                               QELBaseUnknown* existing, REFIID implIID,
                                               ENUMTypeOfClass implTypeOfClass,
                                               QELBaseUnknown* context, QELBaseUnknown* (*create)(),
                                               QELBaseUnknown* link, QELBaseUnknown** linkSlot);

// Releases the implementation still held in *implSlot and clears the slot.
QEL_PLATFORM_API void Tie_Destruct(IUnknown* tie, QELBaseUnknown** implSlot,
                                   ENUMTypeOfClass tieTypeOfClass, LONG refCount);

// The new count.
QEL_PLATFORM_API ULONG Tie_AddRef(QELBaseUnknown* impl, ENUMTypeOfClass tieTypeOfClass,
                                  LONG* refCount);

// Drops one reference and returns the count. When it reaches 0 the link is
// released and *deleteFlag is set: the caller must delete the tie now (its
// destructor then calls Tie_Destruct). A count already at 0 stays there and
// sets no flag, so an extra Release never frees twice.
QEL_PLATFORM_API ULONG Tie_Release(int* deleteFlag, QELBaseUnknown** implSlot, QELBaseUnknown* link,
                                   ENUMTypeOfClass tieTypeOfClass, LONG* refCount);

// Answers IUnknown, IDispatch (when `dispatchable` is nonzero) and every
// identifier of the tie meta-class's chain with the tie itself, AddRef'd;
// anything else is asked of the link object, else E_NOINTERFACE.
QEL_PLATFORM_API HRESULT Tie_Query(IUnknown* tie, QELBaseUnknown* impl, QELBaseUnknown* link,
                                   QELMetaClass* tieMeta, int dispatchable, REFIID iid, void** out);

// Ties offer no type information and no late-bound names: the count is 0 and
// the other three give the standard refusals.
QEL_PLATFORM_API HRESULT Tie_GetTypeInfoCount(IDispatch* tie, QELMetaClass* tieMeta, UINT* count);
QEL_PLATFORM_API HRESULT Tie_GetTypeInfo(IDispatch* tie, QELMetaClass* tieMeta, UINT index,
                                         LCID locale, ITypeInfo** out);
QEL_PLATFORM_API HRESULT Tie_GetIDsOfNames(IDispatch* tie, QELMetaClass* tieMeta, REFIID iid,
                                           LPOLESTR* names, UINT nbNames, LCID locale,
                                           DISPID* outIds);
QEL_PLATFORM_API HRESULT Tie_Invoke(IDispatch* tie, QELMetaClass* tieMeta, DISPID member,
                                    REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                    VARIANT* result, EXCEPINFO* exception, UINT* argumentError);

// One interface call's entry in the call context: Run records `impl` as the
// running implementation and keeps, in the two words, where and what to
// restore; End restores it, so nested calls unwind in order.
struct QEL_PLATFORM_API Tie_StackCtx
{
    QELBaseUnknown** _location = nullptr;
    QELBaseUnknown* _saved = nullptr;

    // The object the call runs on: `impl`. A context that is not the
    // platform's call context is left alone (End then writes nothing).
    QELBaseUnknown* Run(QELBaseUnknown* context, QELBaseUnknown* impl);
    void End()
    {
        if (_location != nullptr)
        {
            *_location = _saved;
        }
    }
};

// The process's call context (null until the first Tie_Construct), and the
// implementation whose interface call is running in it (null between calls).
QEL_PLATFORM_API QELBaseUnknown* Tie_GetProcessContext();
QEL_PLATFORM_API QELBaseUnknown* Tie_GetRunningImplementation(const QELBaseUnknown* context);
