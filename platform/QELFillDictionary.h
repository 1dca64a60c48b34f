// QELFillDictionary: the process's record of which factory serves which
// interface for which implementation, and the host-side call that uses it.
//
// Constructing a QELFillDictionary records it: the object itself is the entry,
// linked into one process-wide list kept by the platform library (newest
// first, so a later registration of a pair takes precedence). Entries are
// module-lifetime objects that are never destroyed, which is why the class has
// a trivial destructor; a module that registers stays loaded.
#pragma once

#include "QELPlatformExport.h"
#include "QELWinTypes.h"

class QELBaseUnknown;
class QELMetaClass;

// The one factory form the host calls: (implementation to serve or null,
// link object or null) -> a new tie with no reference counted yet, or null.
typedef QELBaseUnknown* (*QELTieFactory)(QELBaseUnknown* implementation, QELBaseUnknown* link);

class QEL_PLATFORM_API QELFillDictionary
{
public:
    static constexpr int kTieFactory = 1; // `factory` is a QELTieFactory

    // Records (implementation, interface) -> factory. `data` is kept with the
    // entry for the registering module; `factoryKind` says how the factory is
    // called. Nothing is recorded when a meta-class or the factory is null.
    QELFillDictionary(const QELMetaClass* implementation, const QELMetaClass* interfaceMeta,
                      void* factory, void* data, int factoryKind);
    QELFillDictionary(const QELFillDictionary&) = delete;
    QELFillDictionary& operator=(const QELFillDictionary&) = delete;

    // The newest entry for the pair of class names, or null.
    static const QELFillDictionary* Find(const char* implementationName, const char* interfaceName);
    // Every recorded entry, newest first: First(), then Next() until null.
    static const QELFillDictionary* First();
    const QELFillDictionary* Next() const { return _next; }

    bool IsRecorded() const { return _recorded; }
    const QELMetaClass* GetImplementation() const { return _implementation; }
    const QELMetaClass* GetInterface() const { return _interface; }
    void* GetFactory() const { return _factory; }
    void* GetData() const { return _data; }
    int GetFactoryKind() const { return _factoryKind; }

private:
    const QELMetaClass* _implementation;
    const QELMetaClass* _interface;
    void* _factory;
    void* _data;
    int _factoryKind;
    bool _recorded = false;
    const QELFillDictionary* _next = nullptr;
};

// The host's way in: finds the factory recorded for the pair of class names,
// creates a tie and returns it as the interface, with one reference that the
// caller Releases. Results: S_OK; E_POINTER (null `outInterface`);
// E_INVALIDARG (a null name); REGDB_E_CLASSNOTREG (no entry for the pair);
// E_NOTIMPL (an entry whose factory kind is not kTieFactory); E_OUTOFMEMORY
// (no tie, or a tie without an implementation); E_NOINTERFACE (the tie does
// not answer the interface's identifier). On failure *outInterface is null.
QEL_PLATFORM_API HRESULT QELCreateInstance(const char* implementationName,
                                           const char* interfaceName, void** outInterface);

// A short English sentence for the results above (and "unknown result").
QEL_PLATFORM_API const char* QELDescribeResult(HRESULT result);
