// QELFillDictionary: the process's record of which factory serves which
// interface for which implementation, and the host-side call that uses it.
//
// Constructing a QELFillDictionary records an entry in one process-wide list
// owned by the platform library, newest first (a later registration of a pair
// wins). The entry outlives the recording object and is never removed, so the
// factory it names must stay loaded; the class's destructor is trivial, so a
// module-wide registration runs nothing when its module is unloaded.
#pragma once

#include "QELPlatformExport.h"
#include "QELWinTypes.h"

class QELBaseUnknown;
class QELMetaClass;

// The one factory form the host calls: (implementation to serve or null,
// link object or null) -> a new tie with no reference counted yet, or null.
typedef QELBaseUnknown* (*QELTieFactory)(QELBaseUnknown* implementation, QELBaseUnknown* link);

// One recorded registration.
struct QELFillDictionaryEntry
{
    const QELMetaClass* implementation;
    const QELMetaClass* interfaceMeta;
    void* factory;
    void* data;
    int factoryKind;
    const QELFillDictionaryEntry* next; // the next older entry
};

class QEL_PLATFORM_API QELFillDictionary
{
public:
    // An enumerator rather than a static member: nothing to import across DLLs.
    enum : int
    {
        kTieFactory = 1 // `factory` is a QELTieFactory
    };

    // Records (implementation, interface) -> factory. `data` is kept with the
    // entry for the registering module; `factoryKind` says how the factory is
    // called. Nothing is recorded when a meta-class or the factory is null, or
    // when memory for the entry runs out.
    QELFillDictionary(const QELMetaClass* implementation, const QELMetaClass* interfaceMeta,
                      void* factory, void* data, int factoryKind);
    QELFillDictionary(const QELFillDictionary&) = delete;
    QELFillDictionary& operator=(const QELFillDictionary&) = delete;

    // The newest entry for the pair of class names, or null.
    static const QELFillDictionaryEntry* Find(const char* implementationName,
                                              const char* interfaceName);
    // Every recorded entry, newest first: First(), then each one's next.
    static const QELFillDictionaryEntry* First();

    // The entry this object recorded, or null.
    const QELFillDictionaryEntry* GetEntry() const { return _entry; }
    bool IsRecorded() const { return _entry != nullptr; }

private:
    const QELFillDictionaryEntry* _entry = nullptr;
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
