// The component-model root: reference counting, identifier queries through the
// meta-class chain, and the answers every plain object gives.
//
// A plain object starts with no reference; the first AddRef (usually from a
// QueryInterface) makes it 1 and the Release that brings it back to 0 deletes
// it. A Release on an object already at 0 does nothing, so a stray extra
// Release cannot free an object twice. The root offers no late-bound calls.
#include "QELBaseUnknown.h"

#include "QELMetaClass.h"

#include <new>

#if !defined(_WIN32)
// The system's values, so identifiers compare equal with those of other systems.
const IID IID_IUnknown = {0x00000000u, 0x0000u, 0x0000u, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400u, 0x0000u, 0x0000u, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
#endif

HRESULT STDMETHODCALLTYPE QELBaseUnknown::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr)
    {
        return E_POINTER;
    }
    *out = nullptr;
    const QELMetaClass* meta = GetMetaObject();
    const bool known = QELIsEqualGUID(iid, IID_IUnknown) || QELIsEqualGUID(iid, IID_IDispatch) ||
                       (meta != nullptr && meta->IsAKindOf(iid) != 0);
    if (!known)
    {
        return E_NOINTERFACE;
    }
    AddRef();
    *out = static_cast<IDispatch*>(this);
    return S_OK;
}

ULONG STDMETHODCALLTYPE QELBaseUnknown::AddRef()
{
    return static_cast<ULONG>(++_refCount);
}

ULONG STDMETHODCALLTYPE QELBaseUnknown::Release()
{
    if (_refCount <= 0)
    {
        return 0;
    }
    const LONG count = --_refCount;
    if (count == 0)
    {
        delete this;
    }
    return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE QELBaseUnknown::GetTypeInfoCount(UINT* count)
{
    if (count == nullptr)
    {
        return E_POINTER;
    }
    *count = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE QELBaseUnknown::GetTypeInfo(UINT, LCID, ITypeInfo** out)
{
    if (out == nullptr)
    {
        return E_POINTER;
    }
    *out = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT STDMETHODCALLTYPE QELBaseUnknown::GetIDsOfNames(REFIID, LPOLESTR*, UINT nbNames, LCID,
                                                        DISPID* outIds)
{
    if (outIds == nullptr)
    {
        return E_POINTER;
    }
    for (UINT i = 0; i < nbNames; ++i)
    {
        outIds[i] = DISPID_UNKNOWN;
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT STDMETHODCALLTYPE QELBaseUnknown::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                                 EXCEPINFO*, UINT*)
{
    return DISP_E_MEMBERNOTFOUND;
}

QELBaseUnknown* QELBaseUnknown::QueryInterface(const char* className) const
{
    return IsAKindOf(className) != 0 ? const_cast<QELBaseUnknown*>(this) : nullptr;
}

QELBaseUnknown::~QELBaseUnknown() = default;

QELMetaClass* QELBaseUnknown::GetMetaObject() const
{
    return MetaObject();
}

const char* QELBaseUnknown::IsA() const
{
    const QELMetaClass* meta = GetMetaObject();
    return meta != nullptr ? meta->_className : "";
}

int QELBaseUnknown::IsAKindOf(const char* className) const
{
    const QELMetaClass* meta = GetMetaObject();
    return meta != nullptr ? meta->IsAKindOf(className) : 0;
}

QELBaseUnknown* QELBaseUnknown::GetImpl(int) const
{
    const QELMetaClass* meta = GetMetaObject();
    const bool isTie = meta != nullptr && meta->GetImplementation() != nullptr;
    if (isTie || _impl != nullptr)
    {
        return _impl;
    }
    return const_cast<QELBaseUnknown*>(this);
}

QELBaseUnknown* QELBaseUnknown::SetImpl(QELBaseUnknown* impl)
{
    QELBaseUnknown* previous = _impl;
    _impl = impl;
    return previous;
}

int QELBaseUnknown::IsNull() const
{
    return GetImpl(0) == nullptr ? 1 : 0;
}

int QELBaseUnknown::IsEqual(const QELBaseUnknown* other) const
{
    if (other == nullptr)
    {
        return 0;
    }
    if (other == this)
    {
        return 1;
    }
    const QELBaseUnknown* mine = GetImpl(0);
    return mine != nullptr && mine == other->GetImpl(0) ? 1 : 0;
}

HRESULT QELBaseUnknown::ChangeComponentState(ComponentState, ComponentState,
                                             const QELSysChangeComponentStateContext*)
{
    return S_OK;
}

QELMetaClass* QELBaseUnknown::MetaObject()
{
    // A static object rather than a registry entry: the root's meta-class
    // must exist even when memory is short.
    static const GUID kRootIdentifier = QELMetaClassIdentifierOfName("QELBaseUnknown");
    static QELMetaClass meta(&kRootIdentifier, "QELBaseUnknown", nullptr, nullptr,
                             static_cast<ENUMTypeOfClass>(0));
    return &meta;
}

void* QELBaseUnknown::operator new(std::size_t size) noexcept
{
    return ::operator new(size, std::nothrow);
}

void* QELBaseUnknown::operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return ::operator new(size, std::nothrow);
}

void QELBaseUnknown::operator delete(void* memory) noexcept
{
    ::operator delete(memory);
}

void QELBaseUnknown::operator delete(void* memory, const std::nothrow_t&) noexcept
{
    ::operator delete(memory);
}
