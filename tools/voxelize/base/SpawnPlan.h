// A sealed child's program as posix_spawn starts it (SealedChild.h): its pipe and message
// file at their fixed numbers, /dev/null for standard input and output (and error unless
// it is kept), no other descriptor, every signal at its default and none blocked: what
// a fork's child is left with, set up without running any code of ours in the child.
#pragma once

#include "base/SealedChild.h"

#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <vector>

class SpawnPlan
{
public:
    SpawnPlan(const std::vector<std::string>& argv, const ChildLimits& limits, int wire,
              int messageFile);
    SpawnPlan(const SpawnPlan&) = delete;
    SpawnPlan& operator=(const SpawnPlan&) = delete;
    ~SpawnPlan();

    // The program's id, or -1 and why in `failure` (an errno value); read before the plan
    // is destroyed, which closes descriptors.
    pid_t Spawn(int& failure);

private:
    posix_spawn_file_actions_t _actions;
    posix_spawnattr_t _attributes;
    std::vector<char*> _argv;
    int _wire = -1;
    int _message = -1;
    bool _ok = true;
};
