// The clash report's lines in the text summary: one line of totals, then the largest
// pairs, one a line (the JSON summary lists them all), each part by its node path and then,
// where the file names it, its path of names in brackets, control bytes escaped.
#pragma once

#include <string>

struct ClashReport;

// At most this many pairs are listed in the text.
inline constexpr std::size_t kClashPairLines = 20;

void AddClashLines(std::string& out, const ClashReport& report);
