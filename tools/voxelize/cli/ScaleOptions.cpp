// Reading --root and --partition values: every number consumed whole (strtof,
// strtoul), the cube finite, the partition number inside its depth.
#include "cli/ScaleOptions.h"

#include "cli/ToolOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace
{

bool Refuse(std::string& error, const std::string& message)
{
    error = message;
    return false;
}

// The reset of errno matters because strtof sets it on failure but never clears it. "1.5x" stops
// at "x", and "inf" parses without an error, so isfinite is what turns it away.
bool WholeFloat(const std::string& text, float& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtof(text.c_str(), &end);
    return !text.empty() && errno == 0 && *end == '\0' && std::isfinite(value);
}

// The first character must be a digit because strtoull would skip blanks and take a sign, turning
// "-1" into the largest value.
bool WholeNumber(const std::string& text, unsigned long long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text.c_str(), &end, 10);
    return !text.empty() && text[0] >= '0' && text[0] <= '9' && errno == 0 && *end == '\0';
}

} // namespace

bool StoreRoot(const std::string& name, const std::string& value, ToolOptions& o,
               std::string& error)
{
    float numbers[4];
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i)
    {
        const std::size_t comma = value.find(',', start);
        const bool last = i == 3;
        // A comma must follow each of the first three numbers and none the fourth: "1,2,3" fails
        // at the third and "1,2,3,4,5" at the fourth.
        if ((comma == std::string::npos) != last ||
            !WholeFloat(value.substr(start, last ? std::string::npos : comma - start), numbers[i]))
        {
            return Refuse(error, name + " must be X,Y,Z,SIDE in millimetres, got '" + value + "'");
        }
        start = comma + 1;
    }
    // Corner and side can each be finite while their float sum overflows, as with 3e38 and 3e38,
    // so the far corner is tested on each axis.
    if (!(numbers[3] > 0.0f) || !std::isfinite(numbers[0] + numbers[3]) ||
        !std::isfinite(numbers[1] + numbers[3]) || !std::isfinite(numbers[2] + numbers[3]))
    {
        return Refuse(error,
                      name + " needs a positive SIDE and a finite cube, got '" + value + "'");
    }
    for (int a = 0; a < 3; ++a)
    {
        o.rootCorner[a] = numbers[a];
    }
    o.rootSide = numbers[3];
    o.hasRoot = true;
    return true;
}

bool StorePartition(const std::string& name, const std::string& value, ToolOptions& o,
                    std::string& error)
{
    const std::size_t slash = value.find('/');
    unsigned long long depth = 0;
    unsigned long long number = 0;
    // The depth limit is tested before the shift, which is defined only while 3 * depth stays
    // below 64. For "2/63" the bound is 1 << 6 = 64, so 63 passes and "2/64" is refused; "0/0" is
    // the only value at depth 0.
    if (slash == std::string::npos || !WholeNumber(value.substr(0, slash), depth) ||
        depth > static_cast<unsigned long long>(ToolOptions::kMaxPartitionDepth) ||
        !WholeNumber(value.substr(slash + 1), number) || number >= (1ull << (3 * depth)))
    {
        return Refuse(error, name + " must be K/P with K from 0 to " +
                                 std::to_string(ToolOptions::kMaxPartitionDepth) +
                                 " and P from 0 to 8^K - 1, got '" + value + "'");
    }
    o.partitionDepth = static_cast<unsigned int>(depth);
    o.partitionNumber = number;
    o.hasPartition = true;
    return true;
}
