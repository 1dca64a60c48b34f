// Output declaration and the all-or-nothing write of voxelize; the checks and
// the temporary files themselves are the platform's (QELOutputSet.cpp).
#include "output/ToolOutputs.h"

#include "base/Failure.h"
#include "output/Summary.h"

#include <csignal>

bool ToolOutputs::Declare(const std::vector<std::string>& files, bool json,
                          const std::string& input, std::string& error)
{
    for (const std::string& path : files)
    {
        if (_set.Add(path.c_str(), &error) < 0)
        {
            return false;
        }
        _paths.push_back(path);
    }
    _toStandardOutput = _set.WritesToStandardOutput();
    if (_toStandardOutput && json)
    {
        error = "--json and an output on standard output cannot share it";
        return false;
    }
    if (!input.empty() && _set.Names(input.c_str()))
    { // a mistake on the command line, as a model named twice is
        FailUsage("an output would overwrite the input " + input);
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
