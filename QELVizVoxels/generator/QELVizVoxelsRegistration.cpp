// The module's load-time registration and its system entry routine.
//
// Registration is the initialisation of the module-wide _fillDictionary: it
// makes the implementation meta-class and records the tie factory for
// (QELVizHXBVoxelGenerator, QELIHXBContainer) in the platform's dictionary.
// The object is never destroyed (its destructor is trivial), so nothing of
// the component runs when the module is unloaded.
#include "QELFillDictionary.h"
#include "QELIHXBContainer.h"
#include "QELVizHXBVoxelGenerator.h"
#include "TIEQELIHXBContainerQELVizHXBVoxelGenerator.h"

namespace
{
// Braces: list-initialisation evaluates its arguments left to right, so the
// implementation meta-class is made before the interface's is asked for.
QELFillDictionary _fillDictionary{
    QELVizHXBVoxelGenerator::MetaObject(), QELIHXBContainer::MetaObject(),
    reinterpret_cast<void*>(&CreateTIEQELIHXBContainerQELVizHXBVoxelGenerator), nullptr, 1};
} // namespace

#if defined(_WIN32)
// Per-thread attach and detach notifications are of no use to this module.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
    {
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
#endif
