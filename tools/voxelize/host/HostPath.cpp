// dlopen of an already-loaded file returns the loaded copy and runs nothing
// again; the component registered itself when that copy was loaded.
#include "host/HostPath.h"

#include "QELFillDictionary.h"
#include "QELHXBContainer.h"
#include "QELIHXBContainer.h"
#include "QELVizVoxelTree.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace
{

constexpr const char* kComponent = "QELVizHXBVoxelGenerator";
constexpr const char* kInterface = "QELIHXBContainer";

std::string Hex(HRESULT result)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned int>(result));
    return text;
}

} // namespace

bool LinkedPluginPath(std::string& path, std::string& error)
{
    float (*probe)() = &QELVizVoxelTree::GetSizeInMM;
    void* address = nullptr;
    std::memcpy(&address, &probe, sizeof address);
    Dl_info info;
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr)
    {
        error = "cannot locate the QELVizVoxels plug-in the tool was built with";
        return false;
    }
    path = info.dli_fname;
    return true;
}

bool FillThroughComponent(QELHXBContainer& container, QELRep& rep, bool& outOfMemory,
                          std::string& error)
{
    outOfMemory = false;
    std::string path;
    if (!LinkedPluginPath(path, error))
    {
        return false;
    }
    // Never closed: the dictionary keeps pointers into the plug-in.
    if (::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr)
    {
        const char* reason = ::dlerror();
        error = "cannot load the plug-in " + path + ": " + (reason != nullptr ? reason : "unknown");
        return false;
    }
    void* raw = nullptr;
    const HRESULT created = QELCreateInstance(kComponent, kInterface, &raw);
    if (created != S_OK || raw == nullptr)
    {
        error = std::string("cannot create the component ") + kComponent + ": " +
                QELDescribeResult(created);
        return false;
    }
    QELIHXBContainer* component = static_cast<QELIHXBContainer*>(raw);
    const HRESULT filled = component->FillContainer(&container, nullptr, &rep);
    component->Release();
    // The component's only failure on good arguments is memory: a tree, a
    // table or a representation it could not allocate. It then answers
    // E_FAIL, or streams nothing at all.
    outOfMemory = filled == E_FAIL || (filled == S_OK && container.GetStreamer()->GetLength() == 0);
    if (filled != S_OK || outOfMemory)
    {
        error = "the component's FillContainer failed with " + Hex(filled);
        return false;
    }
    return true;
}
