// Export macro of the QELVizVoxels plug-in. Only the three classes and the two
// plain-named functions are exported; everything else stays inside the module.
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
