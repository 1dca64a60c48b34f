// The root cube a box gets: its largest extent (strict comparisons, so x wins ties, then
// y), half of it, and the centre that half away from the box's minimum corner (the cube is
// not centred on the box). Inline, so that a host repeating the tree's sizing (the tool's
// partitioned pass) computes the same floats.
#pragma once

#include "QELMathPointf.h"

inline void QELVizRootCube(const QELMathPointf& min, const QELMathPointf& max,
                           QELMathPointf& center, float& halfSize, float& extent)
{
    extent = max.x - min.x;
    if (max.y - min.y > extent)
    {
        extent = max.y - min.y;
    }
    if (max.z - min.z > extent)
    {
        extent = max.z - min.z;
    }
    halfSize = extent * 0.5f;
    center = QELMathPointf(min.x + halfSize, min.y + halfSize, min.z + halfSize);
}
