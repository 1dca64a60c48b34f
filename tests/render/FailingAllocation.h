// The render and generator tests' name for the shared allocation-failure switch of
// tests/support; the switch itself, and the replacement allocation functions behind it,
// live in QELVizFailingAllocation.h and .cpp. A binary that includes this must also
// compile tests/support/QELVizFailingAllocation.cpp, or the switch does not link.
#pragma once

#include "QELVizFailingAllocation.h"
