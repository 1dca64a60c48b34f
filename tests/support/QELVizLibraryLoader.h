// QELVizLibraryLoader: loads a shared library at run time and looks up its
// plain-named (extern "C") functions: dlopen/dlsym on Linux,
// LoadLibraryA/GetProcAddress on Windows. Failures give a clear error string.
//
// A loaded library is never unloaded: a plug-in registers into the platform's
// process-wide dictionary while loading, and those entries must stay valid.
#pragma once

#include <string>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

class QELVizLibraryLoader
{
public:
    // The folder of the running executable, with a trailing separator, or ""
    // when the system cannot tell; plug-ins are built beside their tests.
    static std::string ExecutableDirectory()
    {
        char path[4096] = {};
#if defined(_WIN32)
        const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
        if (length == 0 || length >= sizeof(path))
        {
            return std::string();
        }
#else
        const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
        if (length <= 0)
        {
            return std::string();
        }
#endif
        const std::string file(path, static_cast<std::size_t>(length));
        const std::size_t slash = file.find_last_of("/\\");
        return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    }

    // True when `path` is already loaded in this process (nothing is loaded).
    static bool IsLoaded(const std::string& path)
    {
#if defined(_WIN32)
        return GetModuleHandleA(path.c_str()) != nullptr;
#else
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr)
        {
            return false;
        }
        dlclose(handle); // drops only the reference RTLD_NOLOAD just took
        return true;
#endif
    }

    // Loads `path`; false with Error() set when the system refuses.
    bool Load(const std::string& path)
    {
        _path = path;
#if defined(_WIN32)
        _handle = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
        if (_handle == nullptr)
        {
            _error = "cannot load " + path + ": system error " + std::to_string(GetLastError());
        }
#else
        _handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (_handle == nullptr)
        {
            const char* reason = dlerror();
            _error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown reason");
        }
#endif
        return _handle != nullptr;
    }

    // The address of the exported function `name`, or null with Error() set.
    void* FindSymbol(const char* name)
    {
        if (_handle == nullptr)
        {
            _error = std::string("cannot look up ") + name + ": no library loaded";
            return nullptr;
        }
#if defined(_WIN32)
        void* symbol = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(_handle), name));
#else
        dlerror();
        void* symbol = dlsym(_handle, name);
#endif
        if (symbol == nullptr)
        {
            _error = std::string("no exported function ") + name + " in " + _path;
        }
        return symbol;
    }

    // FindSymbol converted to the function type `Function`.
    template <typename Function> Function FindFunction(const char* name)
    {
        return reinterpret_cast<Function>(FindSymbol(name));
    }

    bool IsOpen() const
    {
        return _handle != nullptr;
    }
    const std::string& Error() const
    {
        return _error;
    }
    const std::string& Path() const
    {
        return _path;
    }

private:
    void* _handle = nullptr;
    std::string _path;
    std::string _error;
};
