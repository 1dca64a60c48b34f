// The area QELVizVoxelTree weighs a triangle by, in two steps: the squared length of
// e1 x e2 (e1 = V1 - V0, e2 = V2 - V0, squares summed y, x, z), then half its root. The
// root is monotonic, so a sum no larger than another's never gives a larger area: the
// insertion compares sums first and takes the root only where an area can still win.
#pragma once

#include <cmath>

inline float QELVizCrossSquaredSum(const float v[9])
{
    const float e1[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]};
    const float e2[3] = {v[6] - v[0], v[7] - v[1], v[8] - v[2]};
    const float cx = e1[1] * e2[2] - e1[2] * e2[1];
    const float cy = e1[2] * e2[0] - e1[0] * e2[2];
    const float cz = e1[0] * e2[1] - e1[1] * e2[0];
    return cy * cy + cx * cx + cz * cz;
}

inline float QELVizAreaOfSum(float crossSquaredSum)
{
    return 0.5f * std::sqrt(crossSquaredSum);
}
