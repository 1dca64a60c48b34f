// Meta-classes and the process's registry of named meta-classes behind
// fct_RetrieveMetaObject.
//
// The registry is a singly linked list through the meta-classes themselves,
// searched by name; a process holds a few dozen classes, so a list is enough.
// The identifier of a named class is a name-based one: 64-bit FNV-1a over the
// name, twice with different seeds, with the variant and version bits of a
// name-based identifier set, so every process derives the same value.
#include "QELMetaClass.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace
{
QELMetaClass* _namedMetaClasses = nullptr;

std::uint64_t HashName(const char* name, std::uint64_t seed)
{
    std::uint64_t hash = seed;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c != 0; ++c)
    {
        hash ^= *c;
        hash *= 0x100000001B3ull;
    }
    return hash;
}
} // namespace

QELMetaClass::QELMetaClass(const GUID* iid, const char* className, QELMetaClass* base,
                           QELMetaClass* implementation, ENUMTypeOfClass typeOfClass)
    : _iid(), _className(className != nullptr ? className : ""), _typeOfClass(typeOfClass),
      _base(base), _implementation(implementation)
{
    if (iid != nullptr)
    {
        _iid = *iid;
    }
}

void* QELMetaClass::operator new(std::size_t size) noexcept
{
    return ::operator new(size, std::nothrow);
}

void QELMetaClass::operator delete(void* memory) noexcept
{
    ::operator delete(memory);
}

int QELMetaClass::IsAKindOf(const char* className) const
{
    if (className == nullptr)
    {
        return 0;
    }
    for (const QELMetaClass* meta = this; meta != nullptr; meta = meta->_base)
    {
        if (std::strcmp(meta->_className, className) == 0)
        {
            return 1;
        }
    }
    return 0;
}

int QELMetaClass::IsAKindOf(REFIID iid) const
{
    for (const QELMetaClass* meta = this; meta != nullptr; meta = meta->_base)
    {
        if (QELIsEqualGUID(meta->_iid, iid))
        {
            return 1;
        }
    }
    return 0;
}

GUID QELMetaClassIdentifierOfName(const char* className)
{
    const char* name = className != nullptr ? className : "";
    const std::uint64_t high = HashName(name, 0xCBF29CE484222325ull);
    const std::uint64_t low = HashName(name, 0x84222325CBF29CE4ull);
    GUID iid{};
    iid.Data1 = static_cast<std::uint32_t>(high >> 32);
    iid.Data2 = static_cast<std::uint16_t>(high >> 16);
    iid.Data3 = static_cast<std::uint16_t>((high & 0x0FFFu) | 0x5000u); // version 5: name-based
    for (int i = 0; i < 8; ++i)
    {
        iid.Data4[i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
    }
    iid.Data4[0] = static_cast<std::uint8_t>((iid.Data4[0] & 0x3Fu) | 0x80u); // standard variant
    return iid;
}

QELMetaClass* fct_RetrieveMetaObject(const char* className, ENUMTypeOfClass typeOfClass,
                                     QELMetaClass* base, const char* framework, const char* module,
                                     long instanceSize)
{
    if (className == nullptr || className[0] == '\0')
    {
        return nullptr;
    }
    for (QELMetaClass* meta = _namedMetaClasses; meta != nullptr; meta = meta->_nextNamed)
    {
        if (std::strcmp(meta->_className, className) == 0)
        {
            return meta;
        }
    }

    const GUID iid = QELMetaClassIdentifierOfName(className);
    QELMetaClass* meta = new QELMetaClass(&iid, className, base, nullptr, typeOfClass);
    if (meta == nullptr)
    {
        return nullptr;
    }
    meta->_framework = framework != nullptr ? framework : "";
    meta->_module = module != nullptr ? module : "";
    meta->_instanceSize = instanceSize;
    meta->_nextNamed = _namedMetaClasses;
    _namedMetaClasses = meta;
    return meta;
}
