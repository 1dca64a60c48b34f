// QELMetaClass: what the component model knows of a class: its identifier,
// its name, its type of class, its base meta-class and, for a tie, the
// implementation it serves.
//
// Meta-classes are made once per class and never freed; they keep the name
// pointers they are given (string literals). IsAKindOf follows the base chain
// only, never the implementation link. Type-of-class values are the host's
// numbers; the platform stores and reports them without giving them names.
#pragma once

#include "QELPlatformExport.h"
#include "QELWinTypes.h"

#include <cstddef>

enum ENUMTypeOfClass : int
{
};

class QEL_PLATFORM_API QELMetaClass
{
public:
    // A null identifier gives the all-zero one; a null name gives "".
    QELMetaClass(const GUID* iid, const char* className, QELMetaClass* base,
                 QELMetaClass* implementation, ENUMTypeOfClass typeOfClass);

    // Memory or null; never throws, so a new-expression that gets null runs
    // no constructor.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* memory) noexcept;

    // 1 when this class or one of its bases is named `className`; 0 for null.
    int IsAKindOf(const char* className) const;
    // 1 when this class or one of its bases has the identifier `iid`.
    int IsAKindOf(REFIID iid) const;

    QELMetaClass* GetBase() const { return _base; }
    QELMetaClass* GetImplementation() const { return _implementation; }
    const char* GetFramework() const { return _framework; }
    const char* GetModule() const { return _module; }
    long GetInstanceSize() const { return _instanceSize; }

    // Read directly by callers, as the host's meta-classes allow.
    GUID _iid;
    const char* _className;
    ENUMTypeOfClass _typeOfClass;

private:
    friend QEL_PLATFORM_API QELMetaClass* fct_RetrieveMetaObject(const char*, ENUMTypeOfClass,
                                                                 QELMetaClass*, const char*,
                                                                 const char*, long);

    QELMetaClass* _base;
    QELMetaClass* _implementation;
    const char* _framework = "";
    const char* _module = "";
    long _instanceSize = 0;
    QELMetaClass* _nextNamed = nullptr; // chain of fct_RetrieveMetaObject's registry
};

// The process's meta-class of the named class, made on the first call for
// that name and returned unchanged by every later call (the other arguments
// of a later call are not compared). Its identifier is derived from the name,
// so it is the same in every process. Null only for a null or empty name, or
// when memory for a new meta-class runs out.
QEL_PLATFORM_API QELMetaClass* fct_RetrieveMetaObject(const char* className,
                                                      ENUMTypeOfClass typeOfClass,
                                                      QELMetaClass* base, const char* framework,
                                                      const char* module, long instanceSize);

// The identifier fct_RetrieveMetaObject gives the class `className`: a
// name-based identifier (FNV-1a over the name, variant and version bits set).
QEL_PLATFORM_API GUID QELMetaClassIdentifierOfName(const char* className);
