// A failed allocation in a reader program ends the read as out of memory, whoever would
// catch it: a parser that catches it and carries on (the STEP translator drops an edge's
// parameter curve and projects one instead) would otherwise send other triangles without
// a word. Every C++ throw goes through __cxa_throw, which the program defines over the
// C++ runtime's: a std::bad_alloc, or OpenCASCADE's Standard_OutOfMemory (known by its
// name, as the program does not link OpenCASCADE), leaves at once; any other goes on to
// the next definition, the runtime's or a sanitizer's (which forwards in turn).
#include "base/SealedChild.h"

#include <cstring>
#include <dlfcn.h>
#include <new>
#include <typeinfo>

namespace
{

using ThrowFunction = void (*)(void*, std::type_info*, void (*)(void*));

bool IsOutOfMemory(void* object, const std::type_info* type)
{
    // Whether a handler of std::bad_alloc would catch it: the personality routine's own
    // test, given the object so that a virtual base can be found.
    void* adjusted = object;
    return typeid(std::bad_alloc).__do_catch(type, &adjusted, 1) ||
           std::strcmp(type->name(), "20Standard_OutOfMemory") == 0;
}

} // namespace

extern "C" [[gnu::visibility("default"), noreturn]] void
__cxa_throw(void* object, std::type_info* type, void (*destroy)(void*))
{
    if (IsOutOfMemory(object, type))
    {
        LeaveOutOfMemory();
    }
    static const auto next = reinterpret_cast<ThrowFunction>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    next(object, type, destroy);
    __builtin_unreachable();
}
