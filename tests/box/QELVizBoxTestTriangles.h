// One-line triangle builders for the box tests: a small triangle around a
// point (lying in the plane z = point.z), and a call that hands one to a box.
// Sizes are model millimetres; "small" means well inside the finest cell the
// test uses, so the triangle touches no cube face unless the test wants it to.
#pragma once

#include "QELMathPointf.h"
#include "QELVizVoxelBox.h"

struct BoxTestTriangle
{
    float v[9];
};

inline BoxTestTriangle SmallTriangleAround(const QELMathPointf& p, float radius)
{
    return {
        {p.x - radius, p.y - radius, p.z, p.x + radius, p.y - radius, p.z, p.x, p.y + radius, p.z}};
}

inline int AddToBox(QELVizVoxelBox& box, const BoxTestTriangle& t,
                    const QELMathPointf& normal = QELMathPointf(0.0f, 0.0f, 1.0f),
                    float weight = 1.0f)
{
    return box.AddTriangle(t.v[0], t.v[1], t.v[2], t.v[3], t.v[4], t.v[5], t.v[6], t.v[7], t.v[8],
                           normal.x, normal.y, normal.z, weight);
}
