// The rule that picks the finest cell when neither --size nor --levels does, in one
// home: header-only, because the CAD reader (a module of its own) meshes for the same
// cell before the tool has sized anything.
#pragma once

#include <cmath>

// Fewer levels than this under the default size means the model is not in millimetres
// (or is tiny); kFallbackLevels then gives a useful picture of it.
constexpr unsigned int kMinDefaultLevels = 4;
constexpr int kFallbackLevels = 8;

// The finest cell a run will use on a model `extent` mm across: `sizeInMM` when given
// (> 0), else the extent over 2^levels when given (> 0), else the default size, or the
// fallback levels where the default gives fewer than kMinDefaultLevels. An estimate in
// double precision for meshing; the pass sizes exactly through the tree (pass/Sizing.h).
inline double EstimatedFinestCell(double extent, double sizeInMM, int levels,
                                  double defaultSizeInMM)
{
    if (sizeInMM > 0.0)
    {
        return sizeInMM;
    }
    if (levels > 0)
    {
        return std::ldexp(extent, -levels);
    }
    return extent < std::ldexp(defaultSizeInMM, static_cast<int>(kMinDefaultLevels))
               ? std::ldexp(extent, -kFallbackLevels)
               : defaultSizeInMM;
}
