// Fuzz target: the output names built from model names (PlanRuns). Any bytes
// are model paths (split at NUL, up to four); the first byte picks names whose
// own text stays in --outdir. Planned or refused, no output may resolve to a
// place outside --outdir, and a refusal says why.
#include "FuzzSupport.h"
#include "cli/Batch.h"

#include <string>
#include <vector>

namespace
{

const char* const kOutdir = "/fuzz-out";

const char* const kNames[] = {"{}",   "{}/v.hxb",  "{}/{}/p.png", ".{}",      "{}.",
                              "{}{}", "a/{}/.{}.", "{}..{}",      "x{}/../{}"};

// Inside --outdir once "." and ".." are resolved; at its top itself only where
// `topToo` allows (a folder to make, never a file).
bool Inside(const std::string& path, bool topToo = false)
{
    const std::string top = std::string(kOutdir) + "/";
    if (path.compare(0, top.size(), top) != 0)
    {
        return false;
    }
    long depth = 0;
    std::size_t at = top.size();
    while (at <= path.size())
    {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, slash - at);
        depth += part == ".." ? -1 : part.empty() || part == "." ? 0 : 1;
        if (depth < 0)
        {
            return false;
        }
        at = slash + 1;
    }
    return depth > 0 || topToo;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    const std::string name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
    ToolOptions options;
    options.outdir = kOutdir;
    options.output = name;
    options.exportPaths[0] = name + ".e";
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::size_t at = 0;
    while (at <= bytes.size() && options.inputs.size() < 4)
    {
        const std::size_t end = std::min(bytes.find('\0', at), bytes.size());
        options.inputs.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    std::vector<PlannedRun> runs;
    std::string error;
    if (!PlanRuns(options, runs, error))
    {
        if (error.empty())
        {
            FuzzFault("output names refused without a message");
        }
        return 0;
    }
    for (const PlannedRun& run : runs)
    {
        if (!Inside(run.options.output) || !Inside(run.options.exportPaths[0]))
        {
            FuzzFault("an output name left the output folder");
        }
        for (const std::string& folder : run.folders)
        {
            if (folder != kOutdir && !Inside(folder, true))
            {
                FuzzFault("a folder to make lies outside the output folder");
            }
        }
    }
    return 0;
}
