// A set of output files written all or nothing. Each destination is checked
// when it is declared, before any work; each output is then written whole to a
// fresh temporary file of an unpredictable name in its destination's folder;
// only when every one is ready are they renamed into place. Devices, pipes and
// terminals (and "-", standard output) are written straight instead, as they
// cannot be replaced; every other kind of file, and a link to one, is refused.
// The container file's SaveToFile and the tool's exports both write through it.
#pragma once

#include "QELPlatformExport.h"

#include <cstddef>
#include <string>

class QEL_PLATFORM_API QELOutputSet
{
public:
    QELOutputSet();
    // Removes the temporaries of a set that was not committed.
    ~QELOutputSet();
    QELOutputSet(const QELOutputSet&) = delete;
    QELOutputSet& operator=(const QELOutputSet&) = delete;

    // Declares a destination; "-" is standard output. Its index, or -1 with
    // *error set ("cannot write PATH: why"): a folder, socket or block device,
    // a link to nothing or to one of those, a missing folder, or a file that an
    // earlier destination of the set already names, however spelt.
    int Add(const char* path, std::string* error);
    // True when the existing file `path` is one of the destinations.
    [[nodiscard]] bool Names(const char* path) const;
    [[nodiscard]] bool WritesToStandardOutput() const;
    [[nodiscard]] int Count() const;

    // Writes output `index` to its temporary file, or keeps `data` for the
    // commit when the destination is a stream; `data` must then stay valid
    // until Commit. False with *error set; the temporary is then gone.
    [[nodiscard]] bool Stage(int index, const void* data, std::size_t size, std::string* error);
    // Writes every stream, then renames every temporary into place. Every
    // declared output must have been staged.
    [[nodiscard]] bool Commit(std::string* error);
    // Removes every temporary; nothing is replaced. The set can be reused.
    void Discard();

    // Removes the temporaries of every set in the process. Safe to call from
    // a signal handler (SIGINT, SIGTERM), which the host installs.
    static void RemoveTemporariesOnSignal();

private:
    struct State;
    State* _state;
};
