// A table of voxelize runs, each judged by what it did to its scratch folder:
// every entry (a regular file's bytes, a link's target, the kind of anything
// else) is snapshot before and after, and only the entries a case names may
// change. A failing case must change nothing, exit 1 (2 for a usage mistake)
// and say so in one line.
#pragma once

#include "ToolTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

namespace tooltest
{

// Every entry under the folder with what it holds: a regular file's bytes,
// a link's target, or the kind of anything else.
inline std::map<std::string, std::string> Snapshot(const ScratchDir& dir)
{
    std::map<std::string, std::string> entries;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::recursive_directory_iterator(dir.Path()))
    {
        const std::string name = entry.path().lexically_relative(dir.Path()).string();
        const std::filesystem::file_status status = entry.symlink_status();
        if (std::filesystem::is_symlink(status))
        {
            entries[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        }
        else if (std::filesystem::is_regular_file(status))
        {
            entries[name] = "file " + ReadText(entry.path().string());
        }
        else
        {
            entries[name] = "kind " + std::to_string(static_cast<int>(status.type()));
        }
    }
    return entries;
}

struct RunCase
{
    const char* name;
    std::function<void(const ScratchDir&)> setup;
    std::vector<std::string> args; // "{dir}" stands for the scratch folder
    const char* message;           // part of the one error line; null when the run succeeds
    std::vector<std::string> changed;
    std::function<void(const ScratchDir&, const ToolRun&)> check;
    int status = 1; // of a failing case: 2 for a usage mistake
};

inline void NoSetup(const ScratchDir&) {}
inline void NoCheck(const ScratchDir&, const ToolRun&) {}

inline void Old(const ScratchDir& dir, const std::string& name)
{
    WriteText(dir / name, "old");
}

inline void WriteCube(const ScratchDir& dir)
{
    const float lo[3] = {0.0f, 0.0f, 0.0f};
    WriteText(dir / "cube.stl", AsciiStl(CubeTriangles(lo, 16.0f)));
}

inline std::function<void(const ScratchDir&)> Link(const std::string& target,
                                                   const std::string& name)
{
    return [target, name](const ScratchDir& dir)
    { ASSERT_EQ(::symlink(target.c_str(), (dir / name).c_str()), 0); };
}

inline void ExpectStarts(const std::string& text, const std::string& start)
{
    EXPECT_EQ(text.rfind(start, 0), 0u) << text.substr(0, 40);
}

inline void RunCases(const std::vector<RunCase>& cases)
{
    for (const RunCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        c.setup(dir);
        std::map<std::string, std::string> before = Snapshot(dir);
        std::vector<std::string> args;
        for (std::string arg : c.args)
        {
            const std::size_t at = arg.find("{dir}");
            if (at != std::string::npos)
            {
                arg.replace(at, 5, dir.Path());
            }
            args.push_back(arg);
        }
        const ToolRun run = RunVoxelize(args, dir.Path());
        std::map<std::string, std::string> after = Snapshot(dir);
        if (c.message == nullptr)
        {
            EXPECT_EQ(run.status, 0) << run.err;
            for (const std::string& name : c.changed)
            {
                EXPECT_NE(before[name], after[name]) << name << " should have been written";
                before.erase(name);
                after.erase(name);
            }
        }
        else
        {
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err.rfind("voxelize: error: ", 0), 0u) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        }
        EXPECT_EQ(after, before) << "nothing else may change on disk";
        c.check(dir, run);
    }
}

} // namespace tooltest
