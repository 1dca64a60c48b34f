// The triangle and cube tests live inline in QELVizTriangleCube.h so that the
// octrees' per-cell loops can inline them; this unit compiles the header on its
// own, with the library's strict floating-point flags, so it stays self-contained.
#include "QELVizTriangleCube.h"
