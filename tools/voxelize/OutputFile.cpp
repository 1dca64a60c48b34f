// Temporary file plus rename(2): the rename is atomic on one file system, which
// is why the temporary file sits in the destination's own folder.
#include "OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Reads errno, so it has to run before any other call that may change it; the callers below take
// the text first and unlink afterwards.
std::string Reason()
{
    return std::strerror(errno);
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0)
    {
        // write may take fewer bytes than asked, so each pass moves on by what was taken. A size
        // of 0 succeeds without a call.
        const ssize_t written = ::write(fd, data, size);
        if (written < 0)
        {
            // A signal came before any byte was written, so the same range is tried again.
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size,
                         std::string& error)
{
    if (path.empty())
    {
        error = "an output file name is empty";
        return false;
    }
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    {
        error = "cannot write " + path + ": it is a folder";
        return false;
    }
    // The process id keeps two processes that write the same path off each other's temporary file.
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        error = "cannot write " + path + ": " + Reason();
        return false;
    }
    const bool written = WriteAll(fd, static_cast<const unsigned char*>(data), size);
    // Taken before close, which can set errno itself and hide why the write failed.
    const std::string writeReason = written ? std::string() : Reason();
    const bool closed = ::close(fd) == 0;
    if (!written || !closed)
    {
        // After a complete write only close can have failed, so errno still holds its reason.
        error = "cannot write " + path + ": " + (written ? Reason() : writeReason);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0)
    {
        error = "cannot write " + path + ": " + Reason();
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}
