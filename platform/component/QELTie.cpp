// The tie services and the process's call context.
//
// The call context is one platform object that records which implementation
// an interface call is running on; Tie_StackCtx saves the previous value on
// the caller's stack and restores it, so re-entrant calls unwind in order.
// The context holds a reference of its own that is never given back: it lives
// for the process, like the dictionary.
#include "QELTie.h"

#include "QELBaseUnknown.h"

namespace
{
class QELTieContext : public QELBaseUnknown
{
public:
    // The count starts at 1 for a reference no one gives back, so balanced AddRef and Release
    // pairs made by callers cannot bring it to zero.
    QELTieContext() { _refCount = 1; }

    QELMetaClass* GetMetaObject() const override { return ContextMetaClass(); }

    static QELMetaClass* ContextMetaClass()
    {
        // Both statics are built on the first call, the identifier first because the meta-class
        // constructor is handed its address.
        static const GUID kIdentifier = QELMetaClassIdentifierOfName("QELTieContext");
        static QELMetaClass meta(&kIdentifier, "QELTieContext", QELBaseUnknown::MetaObject(),
                                 nullptr, static_cast<ENUMTypeOfClass>(0));
        return &meta;
    }

    // Borrowed, not counted: Tie_StackCtx writes it through a stored address and neither Run nor
    // End calls AddRef or Release on it.
    QELBaseUnknown* _current = nullptr;
};

QELTieContext* _processContext = nullptr;

// A checked downcast by meta-class address, not by name or base chain, so only an object reporting
// exactly this meta-class passes; null and everything else give null.
QELTieContext* AsContext(const QELBaseUnknown* object)
{
    if (object == nullptr || object->GetMetaObject() != QELTieContext::ContextMetaClass())
    {
        return nullptr;
    }
    return static_cast<QELTieContext*>(const_cast<QELBaseUnknown*>(object));
}

// The implementation a new tie serves, with the tie's reference already taken.
QELBaseUnknown* AcquireImplementation(QELBaseUnknown* existing, REFIID implIID, int createNow,
                                      QELBaseUnknown* (*create)())
{
    void* answered = nullptr;
    // Only the reference taken by a successful QueryInterface matters here; the pointer in
    // `answered` is dropped. If `existing` refuses, control falls through to creation.
    if (existing != nullptr && SUCCEEDED(existing->QueryInterface(implIID, &answered)))
    {
        return existing;
    }
    if (createNow == 0 || create == nullptr)
    {
        return nullptr;
    }
    QELBaseUnknown* made = create();
    if (made == nullptr)
    {
        return nullptr;
    }
    if (SUCCEEDED(made->QueryInterface(implIID, &answered)))
    {
        return made;
    }
    // Not of the class the tie serves: give it back its first and last reference.
    made->AddRef();
    made->Release();
    return nullptr;
}

void ReleaseSlot(QELBaseUnknown** slot)
{
    if (slot == nullptr || *slot == nullptr)
    {
        return;
    }
    // The slot is emptied before Release runs, so code reached from that Release finds null there
    // and a second call on the slot does nothing.
    QELBaseUnknown* held = *slot;
    *slot = nullptr;
    held->Release();
}
} // namespace

// The returned context says nothing about the implementation: when none could be had, *implSlot is
// null and the context still comes back, so a caller has to look at the slot.
QELBaseUnknown* Tie_Construct(IUnknown*, QELMetaClass*, QELBaseUnknown** implSlot, int createNow,
                              QELBaseUnknown* existing, REFIID implIID, ENUMTypeOfClass,
                              QELBaseUnknown* context, QELBaseUnknown* (*create)(),
                              QELBaseUnknown* link, QELBaseUnknown** linkSlot)
{
    if (implSlot != nullptr)
    {
        *implSlot = AcquireImplementation(existing, implIID, createNow, create);
    }
    if (linkSlot != nullptr)
    {
        *linkSlot = link;
        if (link != nullptr)
        {
            link->AddRef();
        }
    }
    if (context != nullptr)
    {
        return context;
    }
    if (_processContext == nullptr)
    {
        _processContext = new QELTieContext();
    }
    return _processContext;
}

// After a Tie_Release that reached 0 the slot is already null and this does nothing; it matters
// for a tie destroyed while it still holds its implementation.
void Tie_Destruct(IUnknown*, QELBaseUnknown** implSlot, ENUMTypeOfClass, LONG)
{
    ReleaseSlot(implSlot);
}

ULONG Tie_AddRef(QELBaseUnknown*, ENUMTypeOfClass, LONG* refCount)
{
    if (refCount == nullptr)
    {
        return 0;
    }
    return static_cast<ULONG>(++*refCount);
}

ULONG Tie_Release(int* deleteFlag, QELBaseUnknown** implSlot, QELBaseUnknown* link, ENUMTypeOfClass,
                  LONG* refCount)
{
    if (refCount == nullptr || *refCount <= 0)
    {
        return 0;
    }
    const LONG count = --*refCount;
    // With a count of 2 the first call returns 1 and touches nothing else; the second returns 0
    // and gives up what the tie holds.
    if (count == 0)
    {
        ReleaseSlot(implSlot);
        if (link != nullptr)
        {
            // `link` arrives by value, so the caller's own pointer is not cleared; the guard on a
            // count of 0 keeps a further call from releasing it again.
            link->Release();
        }
        if (deleteFlag != nullptr)
        {
            *deleteFlag = 1;
        }
    }
    return static_cast<ULONG>(count);
}

HRESULT Tie_Query(IUnknown* tie, QELBaseUnknown*, QELBaseUnknown* link, QELMetaClass* tieMeta,
                  int dispatchable, REFIID iid, void** out)
{
    if (out == nullptr)
    {
        return E_POINTER;
    }
    *out = nullptr;
    if (tie == nullptr)
    {
        return E_NOINTERFACE;
    }
    // The tie's own identifiers are tested before the link is asked, so the link cannot take over
    // IUnknown or an interface the tie offers.
    const bool answered = QELIsEqualGUID(iid, IID_IUnknown) ||
                          (dispatchable != 0 && QELIsEqualGUID(iid, IID_IDispatch)) ||
                          (tieMeta != nullptr && tieMeta->IsAKindOf(iid) != 0);
    if (answered)
    {
        tie->AddRef();
        *out = tie;
        return S_OK;
    }
    if (link != nullptr)
    {
        // The link fills `out` itself, and the tie's count stays unchanged on this path.
        return link->QueryInterface(iid, out);
    }
    return E_NOINTERFACE;
}

HRESULT Tie_GetTypeInfoCount(IDispatch*, QELMetaClass*, UINT* count)
{
    if (count == nullptr)
    {
        return E_POINTER;
    }
    *count = 0;
    return S_OK;
}

HRESULT Tie_GetTypeInfo(IDispatch*, QELMetaClass*, UINT, LCID, ITypeInfo** out)
{
    if (out == nullptr)
    {
        return E_POINTER;
    }
    *out = nullptr;
    // With a type information count of 0, even index 0 is out of range.
    return DISP_E_BADINDEX;
}

HRESULT Tie_GetIDsOfNames(IDispatch*, QELMetaClass*, REFIID, LPOLESTR*, UINT nbNames, LCID,
                          DISPID* outIds)
{
    if (outIds == nullptr)
    {
        return E_POINTER;
    }
    // Every requested entry is marked unknown: three names give three DISPID_UNKNOWN values. With
    // no names the loop is skipped and the refusal is still returned.
    for (UINT i = 0; i < nbNames; ++i)
    {
        outIds[i] = DISPID_UNKNOWN;
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT Tie_Invoke(IDispatch*, QELMetaClass*, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                   EXCEPINFO*, UINT*)
{
    return DISP_E_MEMBERNOTFOUND;
}

// If A is running and a nested call runs B, the nested entry saves A and records B, and its End
// puts A back. Each Run therefore needs its End, innermost first.
QELBaseUnknown* Tie_StackCtx::Run(QELBaseUnknown* context, QELBaseUnknown* impl)
{
    QELTieContext* callContext = AsContext(context);
    if (callContext == nullptr)
    {
        // Both words are reset so that an entry used before does not make End write to an earlier
        // address.
        _location = nullptr;
        _saved = nullptr;
        return impl;
    }
    _location = &callContext->_current;
    _saved = callContext->_current;
    callContext->_current = impl;
    return impl;
}

QELBaseUnknown* Tie_GetProcessContext()
{
    return _processContext;
}

QELBaseUnknown* Tie_GetRunningImplementation(const QELBaseUnknown* context)
{
    const QELTieContext* callContext = AsContext(context);
    // Null can mean either a foreign context or no call in progress. The pointer is borrowed, so a
    // caller that keeps it must take its own reference.
    return callContext != nullptr ? callContext->_current : nullptr;
}
