// The host-side path: load the QELVizVoxels plug-in at run time, find its
// component in the platform's dictionary, create it through the factory and
// call FillContainer through the QELIHXBContainer interface.
//
// The plug-in loaded is the very file the tool is linked with (found through
// the address of one of its functions), so the size in millimetres that the
// tool sets is the one the component's tree reads: two copies of the library
// would each have their own.
#pragma once

#include <string>

class QELHXBContainer;
class QELRep;

// The file that holds the tree's code: the plug-in this tool was linked with.
[[nodiscard]] bool LinkedPluginPath(std::string& path, std::string& error);

// Fills `container` from `rep`; false with a one-line `error` when the plug-in
// cannot be loaded, the component is not registered, or the call fails, and
// then `outOfMemory` tells whether it failed for want of memory.
[[nodiscard]] bool FillThroughComponent(QELHXBContainer& container, QELRep& rep, bool& outOfMemory,
                                        std::string& error);
