// The cores this process may run on: those of its CPU affinity, fewer where its control
// group's CPU quota (cgroup v2 cpu.max) allows less, so that the default --jobs does not
// start more threads than the run can use.
#pragma once

#include <string>

// At least 1.
unsigned int UsableCores();

// The whole cores a cpu.max line ("QUOTA PERIOD", "max PERIOD") allows, rounded up;
// 0 for no quota or a line it cannot read.
unsigned int CoresOfQuota(const std::string& cpuMax);
