// The dictionary of factories and the host-side creation call.
//
// Entries are allocated here and linked newest first from one head pointer
// that lives in this (shared) library, so a plug-in loaded at any time
// registers into the list the host searches. They are never freed: the list
// lives for the process. Lookup compares the meta-classes' names, exactly.
#include "QELFillDictionary.h"

#include "QELBaseUnknown.h"
#include "QELMetaClass.h"

#include <cstring>
#include <new>

namespace
{
const QELFillDictionaryEntry* _dictionaryHead = nullptr;

bool IsNamed(const QELMetaClass* meta, const char* name)
{
    return meta != nullptr && std::strcmp(meta->_className, name) == 0;
}

// Drops a tie that was never handed out: a count of 0 becomes 1 and then the
// last Release deletes it through the tie's own path.
void Discard(QELBaseUnknown* tie)
{
    tie->AddRef();
    tie->Release();
}
} // namespace

QELFillDictionary::QELFillDictionary(const QELMetaClass* implementation,
                                     const QELMetaClass* interfaceMeta, void* factory, void* data,
                                     int factoryKind)
{
    if (implementation == nullptr || interfaceMeta == nullptr || factory == nullptr)
    {
        return;
    }
    QELFillDictionaryEntry* entry = new (std::nothrow) QELFillDictionaryEntry{
        implementation, interfaceMeta, factory, data, factoryKind, _dictionaryHead};
    if (entry == nullptr)
    {
        return;
    }
    _dictionaryHead = entry;
    _entry = entry;
}

const QELFillDictionaryEntry* QELFillDictionary::Find(const char* implementationName,
                                                      const char* interfaceName)
{
    if (implementationName == nullptr || interfaceName == nullptr)
    {
        return nullptr;
    }
    for (const QELFillDictionaryEntry* entry = _dictionaryHead; entry != nullptr;
         entry = entry->next)
    {
        if (IsNamed(entry->implementation, implementationName) &&
            IsNamed(entry->interfaceMeta, interfaceName))
        {
            return entry;
        }
    }
    return nullptr;
}

const QELFillDictionaryEntry* QELFillDictionary::First()
{
    return _dictionaryHead;
}

HRESULT QELCreateInstance(const char* implementationName, const char* interfaceName,
                          void** outInterface)
{
    if (outInterface == nullptr)
    {
        return E_POINTER;
    }
    *outInterface = nullptr;
    if (implementationName == nullptr || interfaceName == nullptr)
    {
        return E_INVALIDARG;
    }

    const QELFillDictionaryEntry* entry =
        QELFillDictionary::Find(implementationName, interfaceName);
    if (entry == nullptr)
    {
        return REGDB_E_CLASSNOTREG;
    }
    if (entry->factoryKind != QELFillDictionary::kTieFactory)
    {
        return E_NOTIMPL;
    }

    const QELTieFactory factory = reinterpret_cast<QELTieFactory>(entry->factory);
    QELBaseUnknown* tie = factory(nullptr, nullptr);
    if (tie == nullptr)
    {
        return E_OUTOFMEMORY;
    }
    if (tie->IsNull() != 0)
    {
        Discard(tie);
        return E_OUTOFMEMORY;
    }
    const HRESULT result = tie->QueryInterface(entry->interfaceMeta->_iid, outInterface);
    if (FAILED(result))
    {
        *outInterface = nullptr;
        Discard(tie);
        return E_NOINTERFACE;
    }
    return S_OK;
}

const char* QELDescribeResult(HRESULT result)
{
    struct Description
    {
        HRESULT result;
        const char* text;
    };
    static const Description kDescriptions[] = {
        {S_OK, "success"},
        {E_POINTER, "a required out-pointer is null"},
        {E_INVALIDARG, "an argument is null or invalid"},
        {REGDB_E_CLASSNOTREG, "no component is registered for this implementation and interface"},
        {E_NOTIMPL, "the registered factory is of a kind this platform cannot call"},
        {E_OUTOFMEMORY, "out of memory while creating the component"},
        {E_NOINTERFACE, "the component does not offer the requested interface"},
        {E_FAIL, "the operation failed"},
    };
    for (const Description& d : kDescriptions)
    {
        if (d.result == result)
        {
            return d.text;
        }
    }
    return "unknown result";
}
