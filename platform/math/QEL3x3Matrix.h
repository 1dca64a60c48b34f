// 3x3 single-precision matrix, column-major like QEL4x4Matrix (m[3*c + r]).
// The render base accepts it for its in-place product and its second
// PushMatrix form; the voxel render ignores both.
#pragma once

struct QEL3x3Matrix
{
    float m[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
};
