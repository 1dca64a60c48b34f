// How each kind of destination is written, and the temporary files: created
// with O_EXCL and O_NOFOLLOW under random names of a fixed length (so a long
// target name still fits and a planted file or link is never opened), mode
// 0666 less the umask, flushed before the rename. A fixed table of live
// temporaries, claimed with atomics, lets a signal handler remove them without
// allocating. POSIX calls, with the Windows equivalents the cross build needs.
#if defined(_WIN32)
#define _CRT_RAND_S // rand_s, the C runtime's system random source
#endif

#include "QELOutputSet.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
// Binary mode, or the C runtime rewrites every 0x0A byte; no handle inheritance.
#define QEL_OPEN_FLAGS (O_BINARY | O_NOINHERIT)
#define QEL_NOFOLLOW 0
#else
#include <sys/random.h>
#define QEL_OPEN_FLAGS O_CLOEXEC
#define QEL_NOFOLLOW O_NOFOLLOW
#endif

namespace
{

enum class Kind
{
    kFile,          // replaced through a temporary file and a rename
    kStream,        // a device or pipe, opened and written at the commit
    kStandardOutput // "-", or any name of the file standard output already is
};

struct Output
{
    std::string shown;  // as the caller spelt it, for messages
    std::string target; // files: the resolved destination; streams: the path to open
    std::string folder; // files: the resolved folder the temporary goes to
    Kind kind = Kind::kFile;
    bool hasIdentity = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool staged = false;
    std::string temporary;
    int slot = -1;
    const void* data = nullptr;
    std::size_t size = 0;
};

// ---- Temporaries a signal handler may remove ---------------------------------

constexpr int kSlots = 32;
constexpr std::size_t kSlotPath = 4096;

struct Slot
{
    std::atomic<int> state; // 0 free, 1 being filled, 2 holds a live temporary
    char path[kSlotPath];
};

Slot g_slots[kSlots];

// A temporary too long for a slot, or one beyond the table, is still written
// and removed on every ordinary path; only a signal could then leave it.
int ClaimSlot(const std::string& path)
{
    if (path.size() >= kSlotPath)
    {
        return -1;
    }
    for (int i = 0; i < kSlots; ++i)
    {
        int expected = 0;
        if (g_slots[i].state.compare_exchange_strong(expected, 1))
        {
            std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
            g_slots[i].state.store(2);
            return i;
        }
    }
    return -1;
}

void ReleaseSlot(int& slot)
{
    if (slot >= 0)
    {
        g_slots[slot].state.store(0);
        slot = -1;
    }
}

// ---- System calls --------------------------------------------------------------

std::string Reason(int code)
{
    return std::strerror(code);
}

bool IsSeparator(char c)
{
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The absolute name of an existing path with every link and ".." resolved,
// or false with errno.
bool ResolvePath(const std::string& folder, std::string& resolved)
{
#if defined(_WIN32)
    char* full = ::_fullpath(nullptr, folder.c_str(), 0);
    struct stat info = {};
    if (full != nullptr && ::stat(full, &info) == 0 && !S_ISDIR(info.st_mode))
    {
        errno = ENOTDIR;
        std::free(full);
        return false;
    }
#else
    char* full = ::realpath(folder.c_str(), nullptr);
#endif
    if (full == nullptr)
    {
        return false;
    }
    resolved = full;
    std::free(full);
    return true;
}

bool RandomWord(unsigned int& word)
{
#if defined(_WIN32)
    return ::rand_s(&word) == 0;
#else
    return ::getrandom(&word, sizeof word, 0) == static_cast<ssize_t>(sizeof word);
#endif
}

// ".qeltmp-" and twelve letters or digits: some 71 bits, so the name cannot be guessed.
bool TemporaryName(std::string& name)
{
    static const char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    name = ".qeltmp-";
    for (int i = 0; i < 12; ++i)
    {
        unsigned int word = 0;
        if (!RandomWord(word))
        {
            return false;
        }
        name += kAlphabet[word % (sizeof kAlphabet - 1)];
    }
    return true;
}

int FlushToDisk(int fd)
{
#if defined(_WIN32)
    return ::_commit(fd);
#else
    return ::fsync(fd);
#endif
}

// A rename that replaces an existing target (rename() on Windows refuses one).
int ReplaceFile(const char* from, const char* to)
{
#if defined(_WIN32)
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
    {
        return 0;
    }
    errno = EACCES;
    return -1;
#else
    return std::rename(from, to);
#endif
}

// The renames are durable only once the folder's entry is; failure here loses
// nothing that was not already in place, so it is not reported.
void FlushFolder(const std::string& folder)
{
#if !defined(_WIN32)
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        static_cast<void>(::fsync(fd));
        ::close(fd);
    }
#else
    static_cast<void>(folder);
#endif
}

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* at = static_cast<const unsigned char*>(data);
    while (size > 0)
    {
        const auto chunk = static_cast<unsigned int>(size < (1u << 30) ? size : (1u << 30));
        const auto written = ::write(fd, at, chunk);
        if (written < 0 && errno == EINTR)
        {
            continue;
        }
        if (written <= 0)
        {
            if (written == 0)
            {
                errno = EIO;
            }
            return false;
        }
        at += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

const char* KindName(unsigned int mode)
{
    if (S_ISDIR(mode))
    {
        return "a folder";
    }
#if !defined(_WIN32)
    if (S_ISSOCK(mode))
    {
        return "a socket";
    }
    if (S_ISBLK(mode))
    {
        return "a block device";
    }
#endif
    return "neither a file, a device nor a pipe";
}

bool IsStreamKind(unsigned int mode)
{
    return S_ISCHR(mode) || S_ISFIFO(mode);
}

bool StandardOutputIdentity(dev_t& device, ino_t& inode)
{
#if defined(_WIN32)
    static_cast<void>(device);
    static_cast<void>(inode);
    return false; // no inode numbers to compare
#else
    struct stat info = {};
    if (::fstat(1, &info) != 0)
    {
        return false;
    }
    device = info.st_dev;
    inode = info.st_ino;
    return true;
#endif
}

void SetError(std::string* error, const std::string& message)
{
    if (error != nullptr)
    {
        *error = message;
    }
}

bool CannotWrite(std::string* error, const std::string& shown, const std::string& why)
{
    SetError(error, "cannot write " + shown + ": " + why);
    return false;
}

// Finds what `path` names and how it is to be written; false with *error set.
bool Classify(const std::string& path, Output& out, std::string* error)
{
    std::size_t slash = path.size();
    while (slash > 0 && !IsSeparator(path[slash - 1]))
    {
        --slash;
    }
    const std::string base = path.substr(slash);
    std::string folder = slash == 0 ? std::string(".") : path.substr(0, slash);
    if (folder.size() > 1 && IsSeparator(folder.back()))
    {
        folder.pop_back();
    }
    struct stat info = {};
#if defined(_WIN32)
    const bool present = ::stat(path.c_str(), &info) == 0;
    const bool isLink = false;
#else
    const bool present = ::lstat(path.c_str(), &info) == 0;
    const bool isLink = present && S_ISLNK(info.st_mode);
#endif
    if (!present && errno != ENOENT)
    {
        return CannotWrite(error, path, Reason(errno));
    }
    if (isLink && ::stat(path.c_str(), &info) != 0)
    {
        return CannotWrite(error, path,
                           errno == ENOENT ? std::string("it is a link to nothing")
                                           : "it is a link: " + Reason(errno));
    }
    if (present && !S_ISREG(info.st_mode) && !IsStreamKind(info.st_mode))
    {
        return CannotWrite(error, path,
                           std::string(isLink ? "it is a link to " : "it is ") +
                               KindName(info.st_mode));
    }
    if (!present && base.empty())
    {
        return CannotWrite(error, path, "it names a folder");
    }
    out.kind = present && IsStreamKind(info.st_mode) ? Kind::kStream : Kind::kFile;
    out.target = path;
    if (out.kind == Kind::kFile)
    {
        std::string resolved;
        if (isLink)
        { // the link stays; the file it names is replaced, in that file's folder
            if (!ResolvePath(path, resolved))
            {
                return CannotWrite(error, path, Reason(errno));
            }
            out.target = resolved;
            const std::size_t last = resolved.find_last_of('/');
            out.folder = last == 0 ? std::string("/") : resolved.substr(0, last);
        }
        else
        {
            if (!ResolvePath(folder, resolved))
            {
                return CannotWrite(error, path, Reason(errno));
            }
            out.folder = resolved;
            out.target = resolved + (IsSeparator(resolved.back()) ? "" : "/") + base;
        }
    }
#if !defined(_WIN32)
    if (present)
    {
        out.hasIdentity = true;
        out.device = info.st_dev;
        out.inode = info.st_ino;
        dev_t device = 0;
        ino_t inode = 0;
        if (StandardOutputIdentity(device, inode) && device == info.st_dev && inode == info.st_ino)
        { // already open as standard output: writing there keeps how it was opened
            out.kind = Kind::kStandardOutput;
        }
    }
#endif
    return true;
}

bool SameDestination(const Output& a, const Output& b)
{
    if (a.kind == Kind::kStandardOutput && b.kind == Kind::kStandardOutput)
    {
        return true;
    }
    if (a.hasIdentity && b.hasIdentity)
    {
        return a.device == b.device && a.inode == b.inode;
    }
    return a.kind == Kind::kFile && b.kind == Kind::kFile && a.target == b.target;
}

void RemoveTemporary(Output& output)
{
    if (!output.temporary.empty())
    {
        ::unlink(output.temporary.c_str());
        output.temporary.clear();
    }
    ReleaseSlot(output.slot);
    output.staged = false;
}

bool StageFile(Output& output, const void* data, std::size_t size, std::string* error)
{
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        std::string name;
        if (!TemporaryName(name))
        {
            return CannotWrite(error, output.shown, "no random source for a temporary name");
        }
        output.temporary = output.folder + (IsSeparator(output.folder.back()) ? "" : "/") + name;
        // Claimed before the file exists, so that no signal can fall between.
        output.slot = ClaimSlot(output.temporary);
        fd = ::open(output.temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | QEL_NOFOLLOW | QEL_OPEN_FLAGS, 0666);
        if (fd < 0)
        {
            const int code = errno;
            ReleaseSlot(output.slot);
            output.temporary.clear();
            if (code != EEXIST)
            {
                return CannotWrite(error, output.shown, Reason(code));
            }
        }
    }
    if (fd < 0)
    {
        return CannotWrite(error, output.shown, "no free temporary name");
    }
    int code = 0;
    if (!WriteAll(fd, data, size) || FlushToDisk(fd) != 0)
    {
        code = errno;
    }
    if (::close(fd) != 0 && code == 0)
    {
        code = errno;
    }
    if (code != 0)
    {
        RemoveTemporary(output);
        return CannotWrite(error, output.shown, Reason(code));
    }
    output.staged = true;
    return true;
}

// Still what it was when declared: a rename must never replace a link or a
// folder that appeared meanwhile.
bool StillReplaceable(const Output& output, std::string* error)
{
    struct stat info = {};
#if defined(_WIN32)
    const bool present = ::stat(output.target.c_str(), &info) == 0;
#else
    const bool present = ::lstat(output.target.c_str(), &info) == 0;
#endif
    if (present && !S_ISREG(info.st_mode))
    {
        return CannotWrite(error, output.shown, "it is no longer a regular file");
    }
    return true;
}

bool WriteStream(const Output& output, std::string* error)
{
    if (output.kind == Kind::kStandardOutput)
    {
        std::fflush(stdout);
        return WriteAll(1, output.data, output.size) ||
               CannotWrite(error, output.shown, Reason(errno));
    }
#if defined(_WIN32)
    const int fd = ::open(output.target.c_str(), O_WRONLY | QEL_OPEN_FLAGS);
#else
    const int fd = ::open(output.target.c_str(), O_WRONLY | O_NOCTTY | QEL_OPEN_FLAGS);
#endif
    if (fd < 0)
    {
        return CannotWrite(error, output.shown, Reason(errno));
    }
    struct stat info = {};
    int code = 0;
    if (::fstat(fd, &info) != 0)
    {
        code = errno;
    }
    else if (!IsStreamKind(info.st_mode))
    {
        ::close(fd);
        return CannotWrite(error, output.shown, "it is no longer a device or pipe");
    }
    else if (!WriteAll(fd, output.data, output.size))
    {
        code = errno;
    }
    if (::close(fd) != 0 && code == 0)
    {
        code = errno;
    }
    return code == 0 || CannotWrite(error, output.shown, Reason(code));
}

} // namespace

struct QELOutputSet::State
{
    std::vector<Output> outputs;
};

QELOutputSet::QELOutputSet() : _state(new State) {}

QELOutputSet::~QELOutputSet()
{
    Discard();
    delete _state;
}

int QELOutputSet::Add(const char* path, std::string* error)
{
    if (path == nullptr || path[0] == '\0')
    {
        SetError(error, "no file path given");
        return -1;
    }
    Output output;
    output.shown = path;
    if (output.shown == "-")
    {
        output.kind = Kind::kStandardOutput;
        output.hasIdentity = StandardOutputIdentity(output.device, output.inode);
    }
    else if (!Classify(output.shown, output, error))
    {
        return -1;
    }
    for (const Output& earlier : _state->outputs)
    {
        if (SameDestination(earlier, output))
        {
            SetError(error, "two outputs name one file: " + earlier.shown + " and " + output.shown);
            return -1;
        }
    }
    _state->outputs.push_back(std::move(output));
    return static_cast<int>(_state->outputs.size()) - 1;
}

bool QELOutputSet::Names(const char* path) const
{
    if (path == nullptr || path[0] == '\0')
    {
        return false;
    }
    Output input;
    input.shown = path;
    std::string ignored;
    if (!Classify(input.shown, input, &ignored) || !input.hasIdentity)
    {
        return false;
    }
    for (const Output& output : _state->outputs)
    {
        if (SameDestination(output, input))
        {
            return true;
        }
    }
    return false;
}

bool QELOutputSet::WritesToStandardOutput() const
{
    for (const Output& output : _state->outputs)
    {
        if (output.kind == Kind::kStandardOutput)
        {
            return true;
        }
    }
    return false;
}

int QELOutputSet::Count() const
{
    return static_cast<int>(_state->outputs.size());
}

bool QELOutputSet::Stage(int index, const void* data, std::size_t size, std::string* error)
{
    if (index < 0 || index >= Count() || (data == nullptr && size > 0))
    {
        SetError(error, "no such output");
        return false;
    }
    Output& output = _state->outputs[static_cast<std::size_t>(index)];
    RemoveTemporary(output);
    if (output.kind != Kind::kFile)
    {
        output.data = data;
        output.size = size;
        output.staged = true;
        return true;
    }
    return StageFile(output, data, size, error);
}

bool QELOutputSet::Commit(std::string* error)
{
    bool ready = true;
    for (const Output& output : _state->outputs)
    {
        if (!output.staged)
        {
            ready = CannotWrite(error, output.shown, "nothing was staged for it");
        }
        else if (output.kind == Kind::kFile)
        {
            ready = StillReplaceable(output, error);
        }
        if (!ready)
        {
            break;
        }
    }
    // Streams first: they are what fails in practice (a full device, a
    // closed pipe), and no file has been replaced yet when they do.
    for (std::size_t i = 0; ready && i < _state->outputs.size(); ++i)
    {
        const Output& output = _state->outputs[i];
        ready = output.kind == Kind::kFile || WriteStream(output, error);
    }
    if (!ready)
    {
        Discard();
        return false;
    }
    for (Output& output : _state->outputs)
    {
        if (output.kind != Kind::kFile)
        {
            continue;
        }
        if (ReplaceFile(output.temporary.c_str(), output.target.c_str()) != 0)
        {
            const int code = errno;
            Discard();
            return CannotWrite(error, output.shown, Reason(code));
        }
        output.temporary.clear();
        ReleaseSlot(output.slot);
        FlushFolder(output.folder);
    }
    _state->outputs.clear();
    return true;
}

void QELOutputSet::Discard()
{
    for (Output& output : _state->outputs)
    {
        RemoveTemporary(output);
    }
    _state->outputs.clear();
}

void QELOutputSet::RemoveTemporariesOnSignal()
{
    for (Slot& slot : g_slots)
    {
        if (slot.state.load() == 2)
        {
            ::unlink(slot.path);
        }
    }
}
