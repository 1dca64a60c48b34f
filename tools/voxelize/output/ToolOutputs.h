// The run's output files: declared and checked before any work (kinds, one
// file named twice however spelt, the input among them), built in memory, then
// written all or nothing through the platform's QELOutputSet. Also the signal
// handlers that take the temporaries away when the run is interrupted.
#pragma once

#include "base/PendingFile.h"

#include "QELOutputSet.h"

#include <string>
#include <vector>

struct SummaryOutputs;

class ToolOutputs
{
public:
    // Every file the run will write, in order; false with a one-line `error` for a
    // destination that cannot be written, for standard output with a JSON summary
    // (`json`); a file that is the run's `input` fails the run as a usage mistake.
    [[nodiscard]] bool Declare(const std::vector<std::string>& files, bool json,
                               const std::string& input, std::string& error);
    // Writes every file of `files`, each of them declared, or none of them.
    [[nodiscard]] bool Write(const std::vector<PendingFile>& files, SummaryOutputs& outputs,
                             std::string& error);
    // The summary then goes to standard error, out of the bytes' way.
    [[nodiscard]] bool ToStandardOutput() const { return _toStandardOutput; }

private:
    QELOutputSet _set;
    std::vector<std::string> _paths; // in the set's order
    bool _toStandardOutput = false;
};

// SIGINT, SIGTERM and SIGHUP remove the temporaries, then end the process as
// the signal would have; SIGPIPE is ignored so that a closed pipe becomes an
// error line instead of a silent death with temporaries left behind.
void RemoveTemporariesOnSignals();
