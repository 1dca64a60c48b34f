// QELBaseUnknown: the root of every component-model object, an IDispatch with
// ten operations of its own, in the fixed slot order below.
//
// As a plain object it counts its own references (it starts at 0; the last
// Release deletes it) and answers the identifiers of its meta-class chain. A
// tie keeps its state in the three root members (_impl, _refCount, _link),
// whose contents the Tie_ services own. Objects are allocated with the root's
// own non-throwing operator new, which gives null when memory runs out.
#pragma once

#include "QELPlatformExport.h"
#include "QELWinTypes.h"

#include <cstddef>
#include <new>

class QELMetaClass;
class QELSysChangeComponentStateContext;

// The host's component life-cycle states; the root accepts every change.
enum ComponentState : int
{
};

// The system's IDispatch has a public non-virtual destructor; deleting goes
// through the root's virtual one, so the warning about the base is moot.
#if defined(_WIN32) && defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

class QEL_PLATFORM_API QELBaseUnknown : public IDispatch
{
public:
    QELBaseUnknown() = default;
    QELBaseUnknown(const QELBaseUnknown&) = delete;
    QELBaseUnknown& operator=(const QELBaseUnknown&) = delete;

    // Slots 1-7: IUnknown and IDispatch.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** out) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nbNames, LCID locale,
                                            DISPID* outIds) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID locale, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argumentError) override;

    // Slots 8-17.
    // This object when it is a kind of `className` (no reference is added), else null.
    virtual QELBaseUnknown* QueryInterface(const char* className) const;
    virtual ~QELBaseUnknown();
    virtual QELMetaClass* GetMetaObject() const;
    virtual const char* IsA() const;
    virtual int IsAKindOf(const char* className) const;
    // The implementation this object stands for: a tie (its meta-class names
    // an implementation) stands for _impl, null included; any other object for
    // _impl when set, else itself. The int is the host's create-on-demand
    // flag; implementations here are made with their tie, so it is not used.
    virtual QELBaseUnknown* GetImpl(int create) const;
    // Replaces _impl and returns the previous value; no count changes.
    virtual QELBaseUnknown* SetImpl(QELBaseUnknown* impl);
    // 1 when the object stands for no implementation (its GetImpl gives null).
    virtual int IsNull() const;
    // 1 when both stand for the same implementation.
    virtual int IsEqual(const QELBaseUnknown* other) const;
    virtual HRESULT ChangeComponentState(ComponentState from, ComponentState to,
                                         const QELSysChangeComponentStateContext* context);

    static QELMetaClass* MetaObject();

    static void* operator new(std::size_t size) noexcept;
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* memory) noexcept;
    static void operator delete(void* memory, const std::nothrow_t&) noexcept;

    LONG GetRefCount() const { return _refCount; }
    QELBaseUnknown* GetLink() const { return _link; }

protected:
    QELBaseUnknown* _impl = nullptr;
    LONG _refCount = 0;
    QELBaseUnknown* _link = nullptr;
};

#if defined(_WIN32) && defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
