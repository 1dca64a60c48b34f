// Export macro of the platform stand-in library (QELPlatform).
// The host's platform is one shared library per process; ours is too, so that
// the component dictionary and the colour of every object it hands out are
// shared by the host and by every plug-in it loads.
// On Windows a module that binds a reference to a static constexpr member of
// an exported class imports it from the DLL: define such a member once more in
// the class's .cpp (`constexpr int X::kName;`) so that the DLL holds the copy.
#pragma once

#if defined(_WIN32)
#if defined(QELPLATFORM_BUILDING)
#define QEL_PLATFORM_API __declspec(dllexport)
#else
#define QEL_PLATFORM_API __declspec(dllimport)
#endif
#else
#define QEL_PLATFORM_API __attribute__((visibility("default")))
#endif
