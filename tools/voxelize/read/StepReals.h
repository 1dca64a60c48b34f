// The real numbers of a STEP file's text, checked before OpenCASCADE sees them: a value
// beyond single precision (or one that overflows to infinity, such as 1.E400) sends its
// shape healing into endless loops, and no part of a model voxelised in single precision
// can lie that far out. The scan follows the exchange format's lexical rules: strings
// ('' escapes a quote), comments (/* */), keywords, entity names (#12) and enumerations
// (.T.) hold no numbers.
#pragma once

#include <cstddef>
#include <string>

struct UnboundedReal
{
    std::string spelt; // as the file spells it; empty: none found
    std::size_t line = 0;
};

// The first number of the file at `path` whose magnitude is not below FLT_MAX; false when
// the file cannot be read (OpenCASCADE's reader then says why).
[[nodiscard]] bool FindUnboundedReal(const std::string& path, UnboundedReal& found);
