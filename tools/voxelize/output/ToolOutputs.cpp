// Output declaration and the all-or-nothing write of voxelize; the checks and
// the temporary files themselves are the platform's (QELOutputSet.cpp).
#include "output/ToolOutputs.h"

#include "cli/ToolOptions.h"
#include "output/Summary.h"

#include <csignal>

bool ToolOutputs::Declare(const ToolOptions& o, const std::string& container, std::string& error)
{
    for (const ToolOptionRow& row : ToolOptionTable())
    {
        if (row.file == nullptr)
        {
            continue;
        }
        const std::string* path = row.file == &ToolOptions::output ? &container : &(o.*row.file);
        if (path->empty())
        {
            continue;
        }
        if (_set.Add(path->c_str(), &error) < 0)
        {
            return false;
        }
        _paths.push_back(*path);
    }
    _toStandardOutput = _set.WritesToStandardOutput();
    if (_toStandardOutput && o.json)
    {
        error = "--json and an output on standard output cannot share it";
        return false;
    }
    if (!o.input.empty() && _set.Names(o.input.c_str()))
    {
        error = "an output would overwrite the input " + o.input;
        return false;
    }
    return true;
}

bool ToolOutputs::Write(const std::vector<PendingFile>& files, SummaryOutputs& outputs,
                        std::string& error)
{
    for (const PendingFile& file : files)
    {
        int index = 0;
        while (index < static_cast<int>(_paths.size()) && _paths[index] != file.path)
        {
            ++index;
        }
        if (!_set.Stage(index, file.bytes.data(), file.bytes.size(), &error))
        {
            _set.Discard();
            return false;
        }
    }
    // Listed before the commit: nothing that can fail may follow it.
    const std::size_t listed = outputs.files.size();
    for (const PendingFile& file : files)
    {
        outputs.files.emplace_back(file.path, file.bytes.size());
    }
    if (!_set.Commit(&error))
    {
        outputs.files.resize(listed);
        return false;
    }
    return true;
}

namespace
{

void RemoveTemporariesAndStop(int signal)
{
    QELOutputSet::RemoveTemporariesOnSignal();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void RemoveTemporariesOnSignals()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
    {
        std::signal(signal, RemoveTemporariesAndStop);
    }
    std::signal(SIGPIPE, SIG_IGN);
}
