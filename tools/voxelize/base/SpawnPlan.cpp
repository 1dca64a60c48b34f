// The environment passes on whole: the sanitizers' options and a preloaded library reach
// the program as they reach this process.
#include "base/SpawnPlan.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

SpawnPlan::SpawnPlan(const std::vector<std::string>& argv, const ChildLimits& limits, int wire,
                     int messageFile)
{
    // First what may throw, before anything the destructor must give back is had.
    for (const std::string& word : argv)
    {
        _argv.push_back(const_cast<char*>(word.c_str()));
    }
    _argv.push_back(nullptr);
    ::posix_spawn_file_actions_init(&_actions);
    ::posix_spawnattr_init(&_attributes);
    // Both first above the fixed numbers, so that neither move closes the other.
    _wire = ::fcntl(wire, F_DUPFD_CLOEXEC, kChildMessageFd + 1);
    _message = ::fcntl(messageFile, F_DUPFD_CLOEXEC, kChildMessageFd + 1);
    for (int fd = 0; fd <= (limits.keepStandardError ? 1 : 2); ++fd)
    {
        _ok = _ok && ::posix_spawn_file_actions_addopen(&_actions, fd, "/dev/null", O_RDWR, 0) == 0;
    }
    _ok = _ok && _wire >= 0 && _message >= 0 &&
          ::posix_spawn_file_actions_adddup2(&_actions, _wire, kChildWireFd) == 0 &&
          ::posix_spawn_file_actions_adddup2(&_actions, _message, kChildMessageFd) == 0 &&
          ::posix_spawn_file_actions_addclosefrom_np(&_actions, kChildMessageFd + 1) == 0;
    // Every signal at its default (an interpreter ignores SIGPIPE), none blocked.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    _ok = _ok && ::posix_spawnattr_setsigdefault(&_attributes, &all) == 0 &&
          ::posix_spawnattr_setsigmask(&_attributes, &none) == 0 &&
          ::posix_spawnattr_setflags(&_attributes,
                                     POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
}

SpawnPlan::~SpawnPlan()
{
    ::posix_spawn_file_actions_destroy(&_actions);
    ::posix_spawnattr_destroy(&_attributes);
    for (const int fd : {_wire, _message})
    {
        if (fd >= 0)
        {
            ::close(fd);
        }
    }
}

pid_t SpawnPlan::Spawn(int& failure)
{
    pid_t child = -1;
    failure = _ok ? ::posix_spawn(&child, _argv[0], &_actions, &_attributes, _argv.data(), environ)
                  : (errno != 0 ? errno : EINVAL);
    return failure == 0 ? child : -1;
}
