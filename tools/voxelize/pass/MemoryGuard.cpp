// The process's data segment from /proc/self/status (VmData, the quantity RLIMIT_DATA
// bounds). Under AddressSanitizer the data segment already holds the shadow memory,
// terabytes of it, so no limit is set there; the estimate is still checked.
#include "pass/MemoryGuard.h"

#include "pass/ModelSurvey.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define QELVIZ_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QELVIZ_ADDRESS_SANITIZER 1
#endif
#endif

namespace
{

// Measured on single large triangles and the sample at 9 to 11 levels: some
// 36 bytes of resident tables per finest cell, coarser levels included; the
// normal and weight of the cell alone take 16.
constexpr double kBytesPerCell = 16.0;
// What the cells' attributes hold beside the tree: the pass's triangles kept (nine vertex
// and three normal floats each), and per node and finest cell its winner's key (24 bytes)
// and its part and colour entries (8); a tree has at least an eighth as many nodes as
// finest cells.
constexpr double kAttributeBytesPerTriangle = 48.0;
constexpr double kAttributeBytesPerCell = (24.0 + 8.0) * 9.0 / 8.0;

std::uint64_t g_limit = 0; // set by GuardVoxelPass
unsigned g_levels = 0;
char g_line[160] = "voxelize: error: out of memory\n";

// VmData in bytes, or 0 when it cannot be read.
std::uint64_t DataSegmentBytes()
{
#if defined(QELVIZ_ADDRESS_SANITIZER)
    return 0;
#else
    return ProcessStatusBytes("VmData");
#endif
}

} // namespace

std::uint64_t EstimateVoxelMemory(const ModelSurvey& survey, const float extents[3], float leafSide,
                                  bool attributes)
{
    const double side = leafSide;
    if (!(side > 0.0))
    {
        return 0;
    }
    const double byArea = survey.area / (std::sqrt(2.0) * side * side);
    const double byEdges = survey.longestEdges / (std::sqrt(3.0) * side);
    double boxCells = 1.0;
    for (int axis = 0; axis < 3; ++axis)
    {
        boxCells *= std::max(1.0, std::ceil(static_cast<double>(extents[axis]) / side));
    }
    const double cells = std::min(std::max(byArea, byEdges), boxCells);
    const double bytes =
        attributes ? cells * (kBytesPerCell + kAttributeBytesPerCell) +
                         static_cast<double>(survey.triangles) * kAttributeBytesPerTriangle
                   : cells * kBytesPerCell;
    return bytes >= 1.8e19 ? ~std::uint64_t(0) : static_cast<std::uint64_t>(bytes);
}

std::uint64_t MemoryRoom(std::uint64_t limit)
{
    const std::uint64_t held = DataSegmentBytes();
    return held < limit ? limit - held : 0;
}

bool GuardVoxelPass(std::uint64_t limit, std::uint64_t estimate, unsigned levels, bool attributes,
                    std::string& error)
{
    const std::uint64_t held = DataSegmentBytes();
    if (held >= limit)
    { // nothing the pass could do would fit: the run is past the limit already
        error = "the run already holds " + FormatMemorySize(held) +
                " before the voxel pass, more than the limit of " + FormatMemorySize(limit) +
                "; use a larger --max-memory";
        return false;
    }
    if (estimate > limit || held > limit - estimate)
    {
        error = "the voxel pass at " + std::to_string(levels) + " levels " +
                (attributes ? "with --attributes " : "") + "needs " +
                (estimate == ~std::uint64_t(0) ? std::string("more than the machine can address")
                                               : "at least " + FormatMemorySize(estimate)) +
                (held > 0 ? " beside the " + FormatMemorySize(held) + " the run holds" : "") +
                ", more than the limit of " + FormatMemorySize(limit) +
                "; use a larger --size or --max-memory";
        return false;
    }
    g_limit = limit;
    g_levels = levels;
    std::snprintf(g_line, sizeof g_line, "voxelize: error: %s\n", OutOfMemoryMessage().c_str());
#if !defined(QELVIZ_ADDRESS_SANITIZER)
    struct rlimit data = {};
    if (::getrlimit(RLIMIT_DATA, &data) == 0)
    {
        data.rlim_cur =
            data.rlim_max == RLIM_INFINITY ? limit : std::min<rlim_t>(limit, data.rlim_max);
        static_cast<void>(::setrlimit(RLIMIT_DATA, &data));
    }
#endif
    return true;
}

bool GuardCellExpansion(double cells, double bytesPerCell, const std::string& what,
                        std::string& error)
{
    const std::uint64_t limit = g_limit != 0 ? g_limit : DefaultMemoryLimit();
    const double bytes = cells * bytesPerCell;
    const std::uint64_t room = MemoryRoom(limit);
    if (limit == 0 || bytes <= static_cast<double>(room))
    {
        return true;
    }
    char count[32];
    std::snprintf(count, sizeof count, "%.6g", cells);
    error = what + " would be " + count + " cells, " +
            (bytes >= 1.8e19 ? std::string("more than the machine can address")
                             : FormatMemorySize(static_cast<std::uint64_t>(bytes))) +
            ", more than the " + FormatMemorySize(room) + " left under the memory limit; " +
            (g_limit != 0 ? "use fewer --levels or a larger --max-memory"
                          : "export a coarser --level, which holds the surface alone");
    return false;
}

std::string OutOfMemoryMessage()
{
    if (g_limit == 0)
    {
        return "out of memory";
    }
    return "out of memory at level " + std::to_string(g_levels) + " with the limit " +
           FormatMemorySize(g_limit) + "; use a larger --size or --max-memory";
}

const char* OutOfMemoryLine()
{
    return g_line;
}
