/*
 * Starts from the hardware count, replaces it with the affinity count where that can be read, then
 * lets the quota lower it.
 */
#include "base/UsableCores.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <thread>

unsigned int CoresOfQuota(const std::string& cpuMax)
{
    std::istringstream line(cpuMax);
    double quota = 0.0, period = 0.0;
    if (!(line >> quota >> period) || !(quota > 0.0) || !(period > 0.0))
    {
        return 0; // "max" reads as no number
    }
    // Rounding up keeps a small quota apart from 0, no quota: 50000 over 100000 gives 1, 150000
    // gives 2.
    return static_cast<unsigned int>(std::ceil(quota / period));
}

unsigned int UsableCores()
{
    unsigned int cores = std::thread::hardware_concurrency();
    cpu_set_t set;
    CPU_ZERO(&set);
    // Fails where the kernel's mask is wider than cpu_set_t; the hardware count then stands.
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    {
        cores = static_cast<unsigned int>(CPU_COUNT(&set));
    }
    std::ifstream file("/sys/fs/cgroup/cpu.max");
    std::string cpuMax;
    const unsigned int quota = std::getline(file, cpuMax) ? CoresOfQuota(cpuMax) : 0;
    // With no count known (0), the quota alone decides.
    if (quota != 0 && (cores == 0 || quota < cores))
    {
        cores = quota;
    }
    return cores == 0 ? 1 : cores;
}
