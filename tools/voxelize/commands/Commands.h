// The commands a run can be: voxelise a model (or the sample), read a saved container
// back ("info"), join saved parts ("merge"). Each throws through the failure channel
// (base/Failure.h) and reports its success to `report`.
#pragma once

class RunReport;
struct ToolOptions;

void RunVoxelise(const ToolOptions& options, RunReport& report);
void RunInfo(const ToolOptions& options, RunReport& report);

// The command line's dispatcher: options, help, version, merge, then each planned run
// in turn; the exit status of the whole line.
int RunCommandLine(int argc, char** argv);
