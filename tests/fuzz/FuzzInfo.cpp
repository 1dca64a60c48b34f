// Fuzz target: "voxelize info FILE" with every export, as users run it: the
// tool's own main() is built into this target under the name VoxelizeToolMain
// (see CMakeLists.txt), so option handling, the container and result readers,
// each export and the summary are the shipped code, not a copy of its steps.
// The input is written to a scratch folder (on tmpfs when there is one, where
// the outputs' flushes cost nothing); standard output, which gets the
// summaries, goes to /dev/null. Any exit status but 0 and 1 is a fault.
#include "FuzzSupport.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

int VoxelizeToolMain(int argc, char** argv);

namespace
{

std::string g_folder;
const char* const kOutputs[] = {"out.txt", "out.ply", "out.vox", "out.png", "out.html"};

void RemoveFolder()
{
    for (const char* name : kOutputs)
    {
        ::unlink((g_folder + "/" + name).c_str());
    }
    ::unlink((g_folder + "/in.hxb").c_str());
    ::rmdir(g_folder.c_str());
}

void WriteInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = g_folder + "/in.hxb";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        FuzzFault("cannot write the input file");
    }
    while (size > 0)
    {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0)
        {
            FuzzFault("cannot write the input file");
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    struct stat shm = {};
    std::string pattern =
        ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm" : "/tmp";
    pattern += "/voxelize-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr)
    {
        FuzzFault("cannot make a scratch folder");
    }
    g_folder = name.data();
    std::atexit(RemoveFolder);
    const int none = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (none < 0 || ::dup2(none, 1) < 0)
    {
        FuzzFault("cannot silence standard output");
    }
    ::close(none);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    WriteInput(data, size);
    std::vector<std::string> args = {"voxelize", "info", g_folder + "/in.hxb", "--png-size", "16"};
    const char* const options[] = {"--dump", "--ply", "--vox", "--png", "--html"};
    for (std::size_t i = 0; i < sizeof options / sizeof options[0]; ++i)
    {
        args.push_back(options[i]);
        args.push_back(g_folder + "/" + kOutputs[i]);
    }
    std::vector<char*> argv;
    for (std::string& arg : args)
    {
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);
    const int status = VoxelizeToolMain(static_cast<int>(args.size()), argv.data());
    if (status != 0 && status != 1)
    {
        FuzzFault("voxelize info ended with a status other than 0 or 1");
    }
    return 0;
}
