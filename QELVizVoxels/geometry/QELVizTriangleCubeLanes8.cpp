// The run-time choice of the eight-lane children test: the processor is asked once, here in
// code built for any x86-64 processor, never in the file built for AVX2.
#include "QELVizTriangleCubeLanes8.h"

#if QELVIZ_AVX2_LANES
namespace QELVizTriangleCubeLanes
{
// Defined in QELVizTriangleCubeLanesAvx2.cpp, the one file built for AVX2.
extern const TwoSidesTest kTwoSidesAvx2;
} // namespace QELVizTriangleCubeLanes
#endif

QELVizTriangleCubeLanes::TwoSidesTest QELVizTriangleCubeLanes::TwoSidesForm()
{
#if QELVIZ_AVX2_LANES
    __builtin_cpu_init(); // may run before the compiler's own start-up code has asked
    if (__builtin_cpu_supports("avx2"))
    {
        return kTwoSidesAvx2;
    }
#endif
    return nullptr;
}
