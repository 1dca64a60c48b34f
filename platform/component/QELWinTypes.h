// The few Windows component-object types that the component model's signatures use.
//
// On Windows they come from the system headers. Elsewhere this file declares
// them with the Windows widths (HRESULT, LONG and ULONG are 32-bit, OLECHAR is
// 16-bit), so that an HRESULT such as E_FAIL keeps its 32-bit value and the
// interface method tables have the same slots on every system.
#pragma once

#include "QELPlatformExport.h"

#include <cstring>

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX // keeps std::min and std::max usable wherever this header goes
#endif
#include <windows.h>

#include <oaidl.h>

#else

#include <cstdint>

typedef std::int32_t HRESULT;
typedef std::int32_t LONG;
typedef std::uint32_t ULONG;
typedef std::uint32_t DWORD;
typedef std::uint16_t WORD;
typedef unsigned int UINT;
typedef DWORD LCID;
typedef LONG DISPID;
typedef unsigned short OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef OLECHAR* BSTR;
typedef unsigned short VARTYPE;
typedef short VARIANT_BOOL;

#define STDMETHODCALLTYPE

struct GUID
{
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
typedef GUID IID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;

// The standard result codes, as 32-bit values.
#define QEL_HRESULT(value) (static_cast<HRESULT>(static_cast<std::uint32_t>(value)))
#define S_OK QEL_HRESULT(0x00000000u)
#define S_FALSE QEL_HRESULT(0x00000001u)
#define E_NOTIMPL QEL_HRESULT(0x80004001u)
#define E_NOINTERFACE QEL_HRESULT(0x80004002u)
#define E_POINTER QEL_HRESULT(0x80004003u)
#define E_FAIL QEL_HRESULT(0x80004005u)
#define E_OUTOFMEMORY QEL_HRESULT(0x8007000Eu)
#define E_INVALIDARG QEL_HRESULT(0x80070057u)
#define REGDB_E_CLASSNOTREG QEL_HRESULT(0x80040154u)
#define DISP_E_MEMBERNOTFOUND QEL_HRESULT(0x80020003u)
#define DISP_E_UNKNOWNNAME QEL_HRESULT(0x80020006u)
#define DISP_E_BADINDEX QEL_HRESULT(0x8002000Bu)
#define DISPID_UNKNOWN (-1)
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

// A tagged value as late-bound calls pass it; only the common members.
struct VARIANT
{
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union
    {
        LONG lVal;
        std::int64_t llVal;
        double dblVal;
        float fltVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        void* byref;
    };
};

struct DISPPARAMS
{
    VARIANT* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO
{
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT(STDMETHODCALLTYPE* pfnDeferredFillIn)(EXCEPINFO*);
    HRESULT scode;
};

// The destructors are protected and non-virtual, as in the system's
// declarations: these objects are released, never deleted through these types.
struct QEL_PLATFORM_API IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    IUnknown() = default;
    IUnknown(const IUnknown&) = default;
    IUnknown& operator=(const IUnknown&) = default;
    ~IUnknown() = default;
};

// Only forwarded, never called by the platform; it needs no operations here.
struct QEL_PLATFORM_API ITypeInfo : public IUnknown
{
protected:
    ~ITypeInfo() = default;
};

struct QEL_PLATFORM_API IDispatch : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nbNames,
                                                    LCID locale, DISPID* outIds) = 0;
    virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID locale, WORD flags,
                                             DISPPARAMS* params, VARIANT* result,
                                             EXCEPINFO* exception, UINT* argumentError) = 0;

protected:
    ~IDispatch() = default;
};

extern QEL_PLATFORM_API const IID IID_IUnknown;
extern QEL_PLATFORM_API const IID IID_IDispatch;

#endif

// Byte-wise identity of two identifiers, the same on every system.
inline bool QELIsEqualGUID(REFGUID a, REFGUID b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
