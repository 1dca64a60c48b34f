// How each kind of destination is written, and the temporary files: created
// with O_EXCL and O_NOFOLLOW under random names of a fixed length (so a long
// target name still fits and a planted file or link is never opened), mode
// 0666 less the umask, flushed before the rename. A fixed table of live
// temporaries, claimed with atomics, lets a signal handler remove them without
// allocating. Every name is held in a fixed buffer, so that no frame here owns
// memory when an allocation failure unwinds through this code (built without
// exceptions); the caller's error string is the only thing ever allocated.
// POSIX calls, with the Windows equivalents the cross build needs.
#if defined(_WIN32)
#define _CRT_RAND_S // rand_s, the C runtime's system random source
#endif

#include "QELOutputSet.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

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
#include <csignal>
#include <sys/random.h>
#define QEL_OPEN_FLAGS O_CLOEXEC
#define QEL_NOFOLLOW O_NOFOLLOW
#endif

namespace
{

constexpr std::size_t kPath = 4096;
constexpr int kMaxOutputs = 64;

enum class Kind
{
    kFile,          // replaced through a temporary file and a rename
    kStream,        // a device or pipe, opened and written at the commit
    kStandardOutput // "-", or any name of the file standard output already is
};

struct Output
{
    char shown[kPath];  // as the caller spelt it, for messages
    char target[kPath]; // files: the resolved destination; streams: the path to open
    char folder[kPath]; // files: the resolved folder the temporary goes to
    char temporary[kPath];
    char kept[kPath]; // during the commit: a second name of the file it replaces
    bool undoable;    // during the commit: its replacement can be undone
    Kind kind;
    bool hasIdentity;
    dev_t device;
    ino_t inode;
    bool staged;
    int slot;
    const void* data;
    std::size_t size;
};

// Copies `from` (length `length`) into a fixed buffer; false when it does not fit.
bool Copy(char (&to)[kPath], const char* from, std::size_t length)
{
    if (length >= kPath)
    {
        return false;
    }
    std::memcpy(to, from, length);
    to[length] = '\0';
    return true;
}

bool Copy(char (&to)[kPath], const char* from)
{
    return Copy(to, from, std::strlen(from));
}

// `folder` + "/" + `name` into `to`; false when it does not fit.
bool Join(char (&to)[kPath], const char* folder, const char* name)
{
    const std::size_t folderLength = std::strlen(folder);
    const std::size_t nameLength = std::strlen(name);
    const bool slash =
        folderLength > 0 && (folder[folderLength - 1] == '/' || folder[folderLength - 1] == '\\');
    const std::size_t length = folderLength + (slash ? 0 : 1) + nameLength;
    if (length >= kPath)
    {
        return false;
    }
    std::memmove(to, folder, folderLength);
    to[folderLength] = '/';
    std::memmove(to + folderLength + (slash ? 0 : 1), name, nameLength);
    to[length] = '\0';
    return true;
}

// ---- Temporaries a signal handler may remove ---------------------------------

constexpr int kSlots = 32;

struct Slot
{
    std::atomic<int> state; // 0 free, 1 being filled, 2 holds a live temporary
    char path[kPath];
};

Slot g_slots[kSlots];

// A temporary beyond the table is still written and removed on every
// ordinary path; only a signal could then leave it.
int ClaimSlot(const char* path)
{
    for (int i = 0; i < kSlots; ++i)
    {
        int expected = 0;
        if (g_slots[i].state.compare_exchange_strong(expected, 1))
        {
            static_cast<void>(Copy(g_slots[i].path, path));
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
bool ResolvePath(const char* path, char (&resolved)[kPath])
{
#if defined(_WIN32)
    if (::_fullpath(resolved, path, sizeof resolved) == nullptr)
    {
        errno = ENAMETOOLONG;
        return false;
    }
    struct stat info = {};
    if (::stat(resolved, &info) == 0 && !S_ISDIR(info.st_mode))
    {
        errno = ENOTDIR;
        return false;
    }
    return true;
#else
    char* full = ::realpath(path, nullptr);
    if (full == nullptr)
    {
        return false;
    }
    const bool fits = Copy(resolved, full);
    std::free(full);
    if (!fits)
    {
        errno = ENAMETOOLONG;
    }
    return fits;
#endif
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
bool TemporaryName(char (&name)[21])
{
    static const char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::memcpy(name, ".qeltmp-", 8);
    for (int i = 0; i < 12; ++i)
    {
        unsigned int word = 0;
        if (!RandomWord(word))
        {
            return false;
        }
        name[8 + i] = kAlphabet[word % (sizeof kAlphabet - 1)];
    }
    name[20] = '\0';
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
void FlushFolder(const char* folder)
{
#if !defined(_WIN32)
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

// The only allocation of this file: the caller's message. Nothing here owns
// memory when it is made, so its failure leaks nothing.
bool SetError(std::string* error, const char* message)
{
    if (error != nullptr)
    {
        *error = message;
    }
    return false;
}

bool CannotWrite(std::string* error, const char* shown, const char* why, const char* more = "")
{
    char message[kPath + 160];
    std::snprintf(message, sizeof message, "cannot write %s: %s%s", shown, why, more);
    return SetError(error, message);
}

// Finds what `path` names and how it is to be written; false with *error set.
bool Classify(const char* path, Output& out, std::string* error)
{
    std::size_t slash = std::strlen(path);
    while (slash > 0 && !IsSeparator(path[slash - 1]))
    {
        --slash;
    }
    const char* base = path + slash;
    char folder[kPath];
    if (!Copy(folder, slash == 0 ? "." : path, slash == 0 ? 1 : slash))
    {
        return CannotWrite(error, path, std::strerror(ENAMETOOLONG));
    }
    const std::size_t folderLength = std::strlen(folder);
    if (folderLength > 1 && IsSeparator(folder[folderLength - 1]))
    {
        folder[folderLength - 1] = '\0';
    }
    struct stat info = {};
#if defined(_WIN32)
    const bool present = ::stat(path, &info) == 0;
    const bool isLink = false;
#else
    const bool present = ::lstat(path, &info) == 0;
    const bool isLink = present && S_ISLNK(info.st_mode);
#endif
    if (!present && errno != ENOENT)
    {
        return CannotWrite(error, path, std::strerror(errno));
    }
    if (isLink && ::stat(path, &info) != 0)
    {
        return errno == ENOENT ? CannotWrite(error, path, "it is a link to nothing")
                               : CannotWrite(error, path, "it is a link: ", std::strerror(errno));
    }
    if (present && !S_ISREG(info.st_mode) && !IsStreamKind(info.st_mode))
    {
        return CannotWrite(error, path, isLink ? "it is a link to " : "it is ",
                           KindName(info.st_mode));
    }
    if (!present && base[0] == '\0')
    {
        return CannotWrite(error, path, "it names a folder");
    }
    out.kind = present && IsStreamKind(info.st_mode) ? Kind::kStream : Kind::kFile;
    static_cast<void>(Copy(out.target, path));
    if (out.kind == Kind::kFile)
    {
        if (isLink)
        { // the link stays; the file it names is replaced, in that file's folder
            if (!ResolvePath(path, out.target))
            {
                return CannotWrite(error, path, std::strerror(errno));
            }
            const char* last = std::strrchr(out.target, '/');
            const std::size_t length =
                last == nullptr ? 0 : static_cast<std::size_t>(last - out.target);
            static_cast<void>(
                Copy(out.folder, length == 0 ? "/" : out.target, length == 0 ? 1 : length));
        }
        else
        {
            if (!ResolvePath(folder, out.folder))
            {
                return CannotWrite(error, path, std::strerror(errno));
            }
            if (!Join(out.target, out.folder, base))
            {
                return CannotWrite(error, path, std::strerror(ENAMETOOLONG));
            }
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

void Reset(Output& output)
{
    output.shown[0] = output.target[0] = output.folder[0] = output.temporary[0] = '\0';
    output.kept[0] = '\0';
    output.undoable = false;
    output.kind = Kind::kFile;
    output.hasIdentity = false;
    output.device = 0;
    output.inode = 0;
    output.staged = false;
    output.slot = -1;
    output.data = nullptr;
    output.size = 0;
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
    return a.kind == Kind::kFile && b.kind == Kind::kFile && std::strcmp(a.target, b.target) == 0;
}

void RemoveTemporary(Output& output)
{
    if (output.temporary[0] != '\0')
    {
        ::unlink(output.temporary);
        output.temporary[0] = '\0';
    }
    if (output.kept[0] != '\0')
    {
        ::unlink(output.kept);
        output.kept[0] = '\0';
    }
    ReleaseSlot(output.slot);
    output.staged = false;
}

bool StageFile(Output& output, const void* data, std::size_t size, std::string* error)
{
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        char name[21];
        if (!TemporaryName(name))
        {
            return CannotWrite(error, output.shown, "no random source for a temporary name");
        }
        if (!Join(output.temporary, output.folder, name))
        {
            output.temporary[0] = '\0';
            return CannotWrite(error, output.shown, std::strerror(ENAMETOOLONG));
        }
        // Claimed before the file exists, so that no signal can fall between.
        output.slot = ClaimSlot(output.temporary);
        fd = ::open(output.temporary, O_WRONLY | O_CREAT | O_EXCL | QEL_NOFOLLOW | QEL_OPEN_FLAGS,
                    0666);
        if (fd < 0)
        {
            const int code = errno;
            ReleaseSlot(output.slot);
            output.temporary[0] = '\0';
            if (code != EEXIST)
            {
                return CannotWrite(error, output.shown, std::strerror(code));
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
        return CannotWrite(error, output.shown, std::strerror(code));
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
    const bool present = ::stat(output.target, &info) == 0;
#else
    const bool present = ::lstat(output.target, &info) == 0;
#endif
    if (present && !S_ISREG(info.st_mode))
    {
        return CannotWrite(error, output.shown, "it is no longer a regular file");
    }
#if !defined(_WIN32)
    // In a sticky folder only the file's or the folder's owner may replace the
    // file: the rename would fail once earlier outputs are already replaced.
    struct stat folder = {};
    const uid_t self = ::geteuid();
    if (present && self != 0 && info.st_uid != self && ::stat(output.folder, &folder) == 0 &&
        (folder.st_mode & S_ISVTX) != 0 && folder.st_uid != self)
    {
        return CannotWrite(error, output.shown, std::strerror(EPERM));
    }
#endif
    return true;
}

// The interrupting signals held back while the renames run, so that a run is
// never stopped with some outputs replaced and others not; one that came
// meanwhile is delivered once they are all in place.
class RenamesUninterrupted
{
public:
    RenamesUninterrupted()
    {
#if !defined(_WIN32)
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        {
            sigaddset(&held, signal);
        }
        _held = ::sigprocmask(SIG_BLOCK, &held, &_before) == 0;
#endif
    }
    ~RenamesUninterrupted()
    {
#if !defined(_WIN32)
        if (_held)
        {
            static_cast<void>(::sigprocmask(SIG_SETMASK, &_before, nullptr));
        }
#endif
    }
    RenamesUninterrupted(const RenamesUninterrupted&) = delete;
    RenamesUninterrupted& operator=(const RenamesUninterrupted&) = delete;

private:
#if !defined(_WIN32)
    sigset_t _before = {};
    bool _held = false;
#endif
};

// Before the first rename: a second name (a hard link under a temporary's name) for the
// file each rename will replace, or the note that there is none to replace, so that
// a rename that fails after others can put every earlier destination back as it was.
// Where no link can be made (a file system without them, a link to another user's file
// refused), that one replacement cannot be undone.
void PrepareUndo(Output& output)
{
    output.kept[0] = '\0';
#if defined(_WIN32)
    output.undoable = false;
#else
    struct stat info = {};
    if (::lstat(output.target, &info) != 0)
    {
        output.undoable = errno == ENOENT; // undone by removing it
        return;
    }
    output.undoable = false;
    for (int attempt = 0; attempt < 100 && !output.undoable; ++attempt)
    {
        char name[21];
        if (!TemporaryName(name) || !Join(output.kept, output.folder, name))
        {
            break;
        }
        output.undoable = ::link(output.target, output.kept) == 0;
        if (!output.undoable && errno != EEXIST)
        {
            break;
        }
    }
    if (!output.undoable)
    {
        output.kept[0] = '\0';
    }
#endif
}

// After a rename failed: the destinations renamed before it, in reverse, each back to
// the file it was (its kept name renamed over it) or removed where there was none.
void UndoRenames(Output* outputs, int done)
{
    for (int i = done; i-- > 0;)
    {
        Output& output = outputs[i];
        if (output.kind != Kind::kFile || !output.undoable)
        {
            continue;
        }
        if (output.kept[0] == '\0')
        {
            ::unlink(output.target);
        }
        else if (ReplaceFile(output.kept, output.target) == 0)
        {
            output.kept[0] = '\0';
        }
        FlushFolder(output.folder);
    }
}

bool WriteStream(const Output& output, std::string* error)
{
    if (output.kind == Kind::kStandardOutput)
    {
        std::fflush(stdout);
        return WriteAll(1, output.data, output.size) ||
               CannotWrite(error, output.shown, std::strerror(errno));
    }
#if defined(_WIN32)
    const int fd = ::open(output.target, O_WRONLY | QEL_OPEN_FLAGS);
#else
    const int fd = ::open(output.target, O_WRONLY | O_NOCTTY | QEL_OPEN_FLAGS);
#endif
    if (fd < 0)
    {
        return CannotWrite(error, output.shown, std::strerror(errno));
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
    return code == 0 || CannotWrite(error, output.shown, std::strerror(code));
}

} // namespace

struct QELOutputSet::State
{
    Output outputs[kMaxOutputs];
    int count = 0;
};

QELOutputSet::QELOutputSet() : _state(new (std::nothrow) State) {}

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
    if (_state == nullptr || _state->count == kMaxOutputs)
    {
        SetError(error, _state == nullptr ? "out of memory" : "too many outputs in one set");
        return -1;
    }
    Output& output = _state->outputs[_state->count];
    Reset(output);
    if (!Copy(output.shown, path))
    {
        CannotWrite(error, "a file", std::strerror(ENAMETOOLONG));
        return -1;
    }
    if (std::strcmp(path, "-") == 0)
    {
        output.kind = Kind::kStandardOutput;
        output.hasIdentity = StandardOutputIdentity(output.device, output.inode);
    }
    else if (!Classify(path, output, error))
    {
        return -1;
    }
    for (int i = 0; i < _state->count; ++i)
    {
        if (SameDestination(_state->outputs[i], output))
        {
            char message[2 * kPath + 64];
            std::snprintf(message, sizeof message, "two outputs name one file: %s and %s",
                          _state->outputs[i].shown, output.shown);
            SetError(error, message);
            return -1;
        }
    }
    return _state->count++;
}

bool QELOutputSet::Names(const char* path) const
{
    if (_state == nullptr || path == nullptr || path[0] == '\0')
    {
        return false;
    }
    Output input;
    Reset(input);
    if (!Classify(path, input, nullptr) || !input.hasIdentity)
    {
        return false;
    }
    for (int i = 0; i < _state->count; ++i)
    {
        if (SameDestination(_state->outputs[i], input))
        {
            return true;
        }
    }
    return false;
}

bool QELOutputSet::WritesToStandardOutput() const
{
    for (int i = 0; _state != nullptr && i < _state->count; ++i)
    {
        if (_state->outputs[i].kind == Kind::kStandardOutput)
        {
            return true;
        }
    }
    return false;
}

int QELOutputSet::Count() const
{
    return _state != nullptr ? _state->count : 0;
}

bool QELOutputSet::Stage(int index, const void* data, std::size_t size, std::string* error)
{
    if (index < 0 || index >= Count() || (data == nullptr && size > 0))
    {
        return SetError(error, "no such output");
    }
    Output& output = _state->outputs[index];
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
    State* const state = _state;
    if (state == nullptr)
    {
        return SetError(error, "out of memory");
    }
    bool ready = true;
    for (int i = 0; ready && i < Count(); ++i)
    {
        const Output& output = state->outputs[i];
        if (!output.staged)
        {
            ready = CannotWrite(error, output.shown, "nothing was staged for it");
        }
        else if (output.kind == Kind::kFile)
        {
            ready = StillReplaceable(output, error);
        }
    }
    // Streams first: they are what fails in practice (a full device, a
    // closed pipe), and no file has been replaced yet when they do.
    for (int i = 0; ready && i < Count(); ++i)
    {
        const Output& output = state->outputs[i];
        ready = output.kind == Kind::kFile || WriteStream(output, error);
    }
    if (!ready)
    {
        Discard();
        return false;
    }
    const RenamesUninterrupted uninterrupted;
    for (int i = 0; i < Count(); ++i)
    {
        if (state->outputs[i].kind == Kind::kFile)
        {
            PrepareUndo(state->outputs[i]);
        }
    }
    for (int i = 0; i < Count(); ++i)
    {
        Output& output = state->outputs[i];
        if (output.kind != Kind::kFile)
        {
            continue;
        }
        if (ReplaceFile(output.temporary, output.target) != 0)
        {
            const int code = errno;
            char shown[kPath];
            static_cast<void>(Copy(shown, output.shown));
            UndoRenames(state->outputs, i);
            Discard();
            return CannotWrite(error, shown, std::strerror(code));
        }
        output.temporary[0] = '\0';
        ReleaseSlot(output.slot);
        FlushFolder(output.folder);
    }
    for (int i = 0; i < Count(); ++i)
    {
        RemoveTemporary(state->outputs[i]); // the kept names
    }
    state->count = 0;
    return true;
}

void QELOutputSet::Discard()
{
    for (int i = 0; i < Count(); ++i)
    {
        RemoveTemporary(_state->outputs[i]);
    }
    if (_state != nullptr)
    {
        _state->count = 0;
    }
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
