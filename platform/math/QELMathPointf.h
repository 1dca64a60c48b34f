// A point (or vector) of three 32-bit floats. All geometry of the platform and
// of the voxeliser is single precision; nothing here widens to double.
#pragma once

struct QELMathPointf
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    QELMathPointf() = default;
    QELMathPointf(float px, float py, float pz) : x(px), y(py), z(pz) {}

    // Axis a = 0, 1, 2 for x, y, z; lets per-axis code be a loop.
    float& operator[](int a) { return a == 0 ? x : (a == 1 ? y : z); }
    float operator[](int a) const { return a == 0 ? x : (a == 1 ? y : z); }
};
