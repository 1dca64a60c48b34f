// Physical memory from sysconf, the control group's limit from cgroup v2's memory.max,
// the process's own figures from /proc/self/status.
#include "base/MemorySize.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{

// "max" or unreadable: no limit.
std::uint64_t ControlGroupMemoryMax()
{
    std::FILE* file = std::fopen("/sys/fs/cgroup/memory.max", "r");
    if (file == nullptr)
    {
        return 0;
    }
    unsigned long long bytes = 0;
    // The word "max" does not parse as a number, so nothing is converted and the result is 0,
    // which the caller takes as no limit.
    const bool limited = std::fscanf(file, "%llu", &bytes) == 1;
    std::fclose(file);
    return limited ? static_cast<std::uint64_t>(bytes) : 0;
}

} // namespace

std::uint64_t DefaultMemoryLimit()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf answers -1 when it cannot tell; cast to unsigned, that would become a huge size.
    if (pages <= 0 || pageSize <= 0)
    {
        return 0;
    }
    std::uint64_t memory = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    const std::uint64_t group = ControlGroupMemoryMax();
    // A 64 GiB machine with a 16 GiB group limit ends up with 4 GiB.
    if (group != 0 && group < memory)
    {
        memory = group;
    }
    return memory / 4u;
}

bool ParseMemorySize(const std::string& text, std::uint64_t& bytes)
{
    // strtod alone would also take leading spaces, a sign, "inf" or "nan", so the first character
    // is checked here.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.'))
    {
        return false;
    }
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    std::string unit(end);
    double scale = 1.0;
    if (!unit.empty())
    {
        const char* units = "KMGT";
        // strchr also finds the terminating null, but unit is not empty here, so its first
        // character is never that.
        const char* found = std::strchr(units, std::toupper(static_cast<unsigned char>(unit[0])));
        if (found == nullptr)
        {
            return false;
        }
        // K is at index 0 and gives 2^10; G is at index 2 and gives 2^30.
        scale = std::ldexp(1.0, 10 * static_cast<int>(found - units + 1));
        unit.erase(0, 1);
        for (char& c : unit)
        {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // "4GiB" leaves "ib" here and passes; "512B" was already refused above, since B is not one
        // of the four letters.
        if (unit != "" && unit != "b" && unit != "ib")
        {
            return false;
        }
    }
    const double value = std::floor(number * scale);
    // The upper bound lies just under 2^64, so the cast below stays in range; it also stops the
    // infinity that "1e999" yields. "0.5" floors to 0 and is refused.
    if (!(value >= 1.0) || value >= 1.8e19)
    {
        return false;
    }
    bytes = static_cast<std::uint64_t>(value);
    return true;
}

std::string FormatMemorySize(std::uint64_t bytes)
{
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // Stopping at 6 keeps the index inside kUnits.
    while (value >= 1024.0 && unit < 6)
    {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    // Whole bytes print without decimals, larger units with three significant digits: 1536 gives
    // "1.5 KiB".
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.3g %s", value, kUnits[unit]);
    return text;
}

std::uint64_t ProcessStatusBytes(const char* key)
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
    {
        return 0;
    }
    const std::size_t keyLength = std::strlen(key);
    char line[256];
    unsigned long long kilobytes = 0;
    while (std::fgets(line, sizeof line, status) != nullptr)
    {
        // The colon check makes the key match a whole name, not just the start of a longer one.
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':' &&
            std::sscanf(line + keyLength + 1, "%llu kB", &kilobytes) == 1)
        {
            break;
        }
    }
    std::fclose(status);
    // If no line matched, kilobytes is still 0 and so is the result.
    return static_cast<std::uint64_t>(kilobytes) * 1024u;
}
