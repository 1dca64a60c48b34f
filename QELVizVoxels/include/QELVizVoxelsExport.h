// Export macro of the QELVizVoxels plug-in. Only the three classes and the two
// plain-named functions are exported; everything else stays inside the module.
// QELVIZVOXELS_BUILDING is set for every object of the plug-in, so a test that
// links the subsystem objects directly exports them from its own executable:
// harmless, and what lets it reach their internals on Windows too.
#pragma once

#if defined(_WIN32)
#if defined(QELVIZVOXELS_BUILDING)
#define QELVIZ_VOXELS_API __declspec(dllexport)
#else
#define QELVIZ_VOXELS_API __declspec(dllimport)
#endif
#else
#define QELVIZ_VOXELS_API __attribute__((visibility("default")))
#endif
