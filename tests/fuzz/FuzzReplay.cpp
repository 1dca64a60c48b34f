// The regression replay: a main() for a fuzz target built with the ordinary
// compiler, no libFuzzer. It feeds the target every file named on the command
// line, or found directly in a folder named there, one call each, and fails
// if there is none (a replay that reads nothing would pass silently). A fault
// aborts inside the call, which fails the test.
#include "FuzzSupport.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace
{

void Collect(const std::string& path, std::vector<std::string>& files)
{
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0)
    {
        std::fprintf(stderr, "fuzz replay: cannot find %s\n", path.c_str());
        std::exit(1);
    }
    if (!S_ISDIR(info.st_mode))
    {
        files.push_back(path);
        return;
    }
    DIR* folder = ::opendir(path.c_str());
    std::vector<std::string> names;
    for (const dirent* entry = folder != nullptr ? ::readdir(folder) : nullptr; entry != nullptr;
         entry = ::readdir(folder))
    {
        if (entry->d_name[0] != '.')
        {
            names.push_back(path + "/" + entry->d_name);
        }
    }
    if (folder != nullptr)
    {
        ::closedir(folder);
    }
    std::sort(names.begin(), names.end());
    files.insert(files.end(), names.begin(), names.end());
}

} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize != nullptr)
    {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i)
    {
        Collect(argv[i], files);
    }
    if (files.empty())
    {
        std::fprintf(stderr, "fuzz replay: no input\n");
        return 1;
    }
    for (const std::string& file : files)
    {
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        std::fprintf(stderr, "fuzz replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::fprintf(stderr, "fuzz replay: %zu inputs, no fault\n", files.size());
    return 0;
}
