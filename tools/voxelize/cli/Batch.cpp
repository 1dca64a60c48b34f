// Planning the runs of a command line. Paths are compared after making them
// absolute and removing "." and ".." lexically, and by file identity where
// both exist, so "./a.stl" and "a.stl" (or a hard link to it) are one file.
#include "cli/Batch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const char* const kKeyMark = "{}";

std::vector<std::string> Split(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size())
    {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

// The absolute path's components, "." and ".." resolved without the disk.
std::vector<std::string> AbsoluteParts(const std::string& path)
{
    std::string full = path;
    if (full.empty() || full[0] != '/')
    {
        char cwd[4096];
        full = std::string(::getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".") + "/" + path;
    }
    std::vector<std::string> parts;
    for (const std::string& part : Split(full))
    {
        if (part.empty() || part == ".")
        {
            continue;
        }
        if (part == "..")
        {
            if (!parts.empty())
            {
                parts.pop_back();
            }
            continue;
        }
        parts.push_back(part);
    }
    return parts;
}

std::string Join(const std::vector<std::string>& parts, std::size_t from, std::size_t to)
{
    std::string text;
    for (std::size_t i = from; i < to; ++i)
    {
        text += (i == from ? "" : "/") + parts[i];
    }
    return text;
}

std::string Absolute(const std::string& path)
{
    const std::vector<std::string> parts = AbsoluteParts(path);
    return "/" + Join(parts, 0, parts.size());
}

bool SameFile(const std::string& a, const std::string& b)
{
    if (Absolute(a) == Absolute(b))
    {
        return true;
    }
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string InOutdir(const std::string& outdir, const std::string& path)
{
    if (outdir.empty() || path.empty() || path == "-" || path[0] == '/')
    {
        return path;
    }
    return outdir + (outdir.back() == '/' ? "" : "/") + path;
}

std::string WithKey(std::string name, const std::string& key)
{
    for (std::size_t at = name.find(kKeyMark); at != std::string::npos;
         at = name.find(kKeyMark, at + key.size()))
    {
        name.replace(at, std::strlen(kKeyMark), key);
    }
    return name;
}

// A key's components as names that cannot leave the folder "{}" stands in: a
// control character becomes "_", and a component of dots alone ("", ".", "..")
// becomes as many "_" (one at least), so that no name, however its file is
// called, climbs out or names a folder itself; nor is a key "-".
std::string SafeKey(const std::string& key)
{
    std::string safe;
    for (const std::string& part : Split(key))
    {
        std::string name = part;
        for (char& c : name)
        {
            const auto byte = static_cast<unsigned char>(c);
            c = byte < 0x20 || byte == 0x7f ? '_' : c;
        }
        if (name.find_first_not_of('.') == std::string::npos)
        {
            name = std::string(std::max<std::size_t>(name.size(), 1), '_');
        }
        safe += (safe.empty() ? "" : "/") + name;
    }
    // "-" alone would name standard output.
    return safe == "-" ? "_" : safe;
}

// The folders an output name needs: --outdir's, then every folder of the
// resolved name below the part of the name before the first "{}" (those the
// key adds and those the name adds after it).
void AddFolders(const std::string& outdir, const std::string& name, const std::string& key,
                std::vector<std::string>& folders)
{
    std::vector<std::string> wanted;
    if (!outdir.empty())
    {
        std::string folder = outdir[0] == '/' ? "/" : "";
        for (const std::string& part : Split(outdir))
        {
            if (!part.empty())
            {
                folder += part;
                wanted.push_back(folder);
                folder += "/";
            }
        }
    }
    const std::size_t mark = name.find(kKeyMark);
    if (mark != std::string::npos)
    {
        const std::string prefix = name.substr(0, mark);
        const std::string before = prefix.empty() && !outdir.empty()
                                       ? outdir + (outdir.back() == '/' ? "" : "/")
                                       : InOutdir(outdir, prefix);
        const std::string resolved = before + WithKey(name.substr(mark), key);
        for (std::size_t slash = resolved.find('/', before.size()); slash != std::string::npos;
             slash = resolved.find('/', slash + 1))
        {
            wanted.push_back(resolved.substr(0, slash));
        }
    }
    for (const std::string& folder : wanted)
    {
        bool known = false;
        for (const std::string& f : folders)
        {
            known = known || f == folder;
        }
        if (!known)
        {
            folders.push_back(folder);
        }
    }
}

bool CheckInputsDistinct(const std::vector<std::string>& inputs, std::string& error)
{
    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        for (std::size_t j = i + 1; j < inputs.size(); ++j)
        {
            if (SameFile(inputs[i], inputs[j]))
            {
                error = "the input " + inputs[j] + " is given twice";
                return false;
            }
        }
    }
    return true;
}

// One input's run: every output name given its key and folder, and the folders it needs.
bool PlanRun(const ToolOptions& options, const std::string& input, const std::string& key,
             bool several, PlannedRun& run, std::string& error)
{
    run.options.input = input;
    for (const ToolOptionRow& row : ToolOptionTable())
    {
        if (row.file == nullptr)
        {
            continue;
        }
        std::string& name = *row.file(run.options);
        if (name.empty() && row.container && !options.info)
        {
            name = std::string(kKeyMark) + ".hxb";
        }
        if (name.empty())
        {
            continue;
        }
        if (several && name.find(kKeyMark) == std::string::npos)
        {
            error = std::string(row.name) + " " + name + " would be every input's output: " +
                    "with several inputs, put {} in the name where each input's name goes " +
                    "(for instance " + row.name + " {}" +
                    name.substr(std::min(name.find_last_of('.'), name.size())) + ")";
            return false;
        }
        AddFolders(options.outdir, name, key, run.folders);
        name = InOutdir(options.outdir, WithKey(name, key));
    }
    return true;
}

// Run i's outputs against run j's input, and, once per pair, against run j's outputs.
bool CheckRunPair(const std::vector<PlannedRun>& planned, const std::vector<std::string>& inputs,
                  std::size_t i, std::size_t j, std::string& error)
{
    for (const ToolOptionRow& row : ToolOptionTable())
    {
        if (row.file == nullptr)
        {
            continue;
        }
        const std::string& name = *OutputFile(row, planned[i].options);
        if (name.empty() || name == "-")
        {
            continue;
        }
        if (!inputs[j].empty() && SameFile(name, inputs[j]))
        {
            error = "the output " + name + " would overwrite the input " + inputs[j];
            return false;
        }
        for (const ToolOptionRow& other : ToolOptionTable())
        {
            if (j > i && other.file != nullptr && !OutputFile(other, planned[j].options)->empty() &&
                SameFile(name, *OutputFile(other, planned[j].options)))
            {
                error =
                    "the inputs " + inputs[i] + " and " + inputs[j] + " would both write " + name;
                return false;
            }
        }
    }
    return true;
}

// Within a run the run's own checks apply; across runs nothing may meet.
bool CheckRunsApart(const std::vector<PlannedRun>& planned, const std::vector<std::string>& inputs,
                    std::string& error)
{
    for (std::size_t i = 0; i < planned.size(); ++i)
    {
        for (std::size_t j = 0; j < planned.size(); ++j)
        {
            if (i != j && !CheckRunPair(planned, inputs, i, j, error))
            {
                return false;
            }
        }
    }
    return true;
}

} // namespace

std::vector<std::string> InputKeys(const std::vector<std::string>& inputs)
{
    if (inputs.size() == 1)
    {
        return {SafeKey(InputStem(inputs[0]))};
    }
    std::vector<std::vector<std::string>> parts;
    parts.reserve(inputs.size());
    for (const std::string& input : inputs)
    {
        parts.push_back(AbsoluteParts(input));
    }
    // The common folder: the leading components every input's folder shares.
    std::size_t common = parts.empty() || parts[0].empty() ? 0 : parts[0].size() - 1;
    for (const std::vector<std::string>& p : parts)
    {
        std::size_t shared = 0;
        while (shared < common && shared + 1 < p.size() && p[shared] == parts[0][shared])
        {
            ++shared;
        }
        common = shared;
    }
    std::vector<std::string> keys;
    for (const std::vector<std::string>& p : parts)
    {
        if (p.empty())
        { // the root folder itself
            keys.push_back(InputStem(std::string()));
            continue;
        }
        const std::string folder = Join(p, common, p.size() - 1);
        keys.push_back((folder.empty() ? "" : folder + "/") + InputStem(p.back()));
    }
    std::map<std::string, int> uses;
    for (const std::string& key : keys)
    {
        ++uses[key];
    }
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        if (uses[keys[i]] > 1)
        { // same folder and stem: the extension tells them apart
            keys[i] = Join(parts[i], common, parts[i].size());
        }
    }
    for (std::string& key : keys)
    {
        key = SafeKey(key);
    }
    return keys;
}

bool PlanRuns(const ToolOptions& options, std::vector<PlannedRun>& runs, std::string& error)
{
    const bool several = options.inputs.size() > 1;
    std::vector<std::string> inputs = options.inputs;
    if (inputs.empty())
    {
        inputs.push_back(std::string()); // the built-in sample
    }
    if (!CheckInputsDistinct(inputs, error))
    {
        return false;
    }
    const std::vector<std::string> keys =
        options.inputs.empty() ? std::vector<std::string>{"sample"} : InputKeys(inputs);
    std::vector<PlannedRun> planned;
    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        PlannedRun run{options, {}};
        if (!PlanRun(options, inputs[i], keys[i], several, run, error))
        {
            return false;
        }
        planned.push_back(std::move(run));
    }
    if (!CheckRunsApart(planned, inputs, error))
    {
        return false;
    }
    runs = std::move(planned);
    return true;
}

bool MakeFolders(const std::vector<std::string>& folders, std::string& error)
{
    for (const std::string& folder : folders)
    {
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        {
            error = "cannot make the folder " + folder + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}
