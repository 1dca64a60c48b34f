// The whole tool under allocation failure: the shim in shim/ fails the k-th
// allocation of the voxelize process (and, in a second pass, every one after
// it too), for every k or an even spread over a run's allocations, on a small
// model and on the built-in sample, for the first allocations of the sample's
// run with the box octree, and for "merge" and "info". Every k must end in one
// of two ways:
// success with every output new and equal to an undisturbed run's, or one
// error line, exit status 1 and every output as it was; never a signal, a
// leak report, a temporary left behind or a mixed set of outputs. The same shim
// raises SIGTERM at a chosen allocation or rename: an interrupted run leaves
// no temporary and no mixed set either; and fails a chosen rename, after which the
// earlier ones are undone.
#include "ToolTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

using namespace tooltest;

namespace
{

const std::vector<std::string> kOutputs = {"out.hxb", "out.ply", "out.txt"};
// The inputs every run's folder holds: a model and two saved parts of it.
const std::vector<std::string> kInputs = {"cube.stl", "part0.hxb", "part1.hxb", "part.step"};

// Whose allocations k counts: the tool's and its reader program's, one count; or the
// tool's alone, the reader failing nothing; or the reader's alone, counted from its start.
enum class Target
{
    kInherited,
    kTool,
    kReader,
};

struct Sweep
{
    const char* name;
    std::vector<std::string> input; // empty: the built-in sample
    bool failLater;
    bool quiet;           // without -q the summary is made too
    int spread;           // at most this many values of k
    bool leading = false; // the first `spread` values of k instead of a spread over the run
    std::vector<std::string> outputs = kOutputs; // each given after its option below
    std::vector<std::string> outputOptions = {"-o", "--ply", "--dump"};
    Target target = Target::kInherited;
};

class Environment
{
public:
    // A null value leaves the variable unset.
    Environment(const char* name, const char* value) : _name(name)
    {
        if (value != nullptr)
        {
            ::setenv(name, value, 1);
        }
    }
    Environment(const char* name, const std::string& value) : Environment(name, value.c_str()) {}
    ~Environment() { ::unsetenv(_name); }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    const char* _name;
};

// The parts are made once, by undisturbed runs, and copied into every folder.
const ScratchDir& Parts()
{
    static const ScratchDir parts;
    static const bool made = []
    {
        const float lo[3] = {0.0f, 0.0f, 0.0f};
        WriteText(parts / "cube.stl", AsciiStl(CubeTriangles(lo, 16.0f)));
        WriteText(parts / "part.step", ReadText("/usr/share/opencascade/data/step/screw.step"));
        bool ok = true;
        for (const char* part : {"0", "1"})
        {
            const ToolRun run =
                RunVoxelize({"cube.stl", "-q", "--size", "4", "--partition",
                             std::string("1/") + part, "-o", std::string("part") + part + ".hxb"},
                            parts.Path());
            EXPECT_EQ(run.status, 0) << run.err;
            ok = ok && run.status == 0;
        }
        return ok;
    }();
    static_cast<void>(made);
    return parts;
}

void WriteInputsAndOldOutputs(const ScratchDir& dir, const Sweep& sweep)
{
    for (const std::string& name : kInputs)
    {
        WriteText(dir / name, ReadText(Parts() / name));
    }
    for (const std::string& name : sweep.outputs)
    {
        WriteText(dir / name, "old");
    }
}

std::vector<std::string> Arguments(const Sweep& sweep)
{
    std::vector<std::string> args = sweep.input;
    if (sweep.quiet)
    {
        args.emplace_back("-q");
    }
    for (std::size_t i = 0; i < sweep.outputs.size(); ++i)
    {
        args.push_back(sweep.outputOptions[i]);
        args.push_back(sweep.outputs[i]);
    }
    return args;
}

// What one run with the k-th allocation failing did wrong, or empty.
std::string Judge(const ToolRun& run, const ScratchDir& dir, const Sweep& sweep,
                  const std::map<std::string, std::string>& expected)
{
    const std::vector<std::string>& outputs = sweep.outputs;
    std::vector<std::string> names = dir.List();
    std::sort(names.begin(), names.end());
    std::vector<std::string> wanted = kInputs;
    wanted.insert(wanted.end(), outputs.begin(), outputs.end());
    std::sort(wanted.begin(), wanted.end());
    if (names != wanted)
    {
        return "left entries behind (status " + std::to_string(run.status) + ")";
    }
    if (run.status == 0)
    {
        for (const std::string& name : outputs)
        {
            if (ReadText(dir / name) != expected.at(name))
            {
                return "exit 0 but " + name + " is not the undisturbed run's";
            }
        }
        // Once every output is in place, only the summary can be lost.
        const bool summaryLost =
            run.err.rfind("voxelize: warning: out of memory for the summary", 0) == 0 &&
            std::count(run.err.begin(), run.err.end(), '\n') == 1;
        return run.err.empty() || summaryLost ? std::string() : "exit 0 with messages: " + run.err;
    }
    if (run.status != 1)
    {
        return "ended with status " + std::to_string(run.status) + ": " + run.err.substr(0, 200);
    }
    for (const std::string& name : outputs)
    {
        if (ReadText(dir / name) != "old")
        {
            return "exit 1 (" + run.err.substr(0, 200) + ") but " + name + " was replaced";
        }
    }
    if (run.err.rfind("voxelize: error: ", 0) != 0 ||
        std::count(run.err.begin(), run.err.end(), '\n') != 1)
    {
        return "exit 1 without exactly one error line: " + run.err.substr(0, 8000);
    }
    return std::string();
}

// The tool run with the shim; the variables are set for the child alone, as
// the folder listings and clean-ups of this process run shell commands.
ToolRun RunFailing(const Sweep& sweep, const ScratchDir& dir, long failAt,
                   const std::string& report = std::string(), const char* signalAt = "0",
                   const char* signalAtRename = "0", const char* failAtRename = "0")
{
    const Environment signal("QELVIZ_SIGNAL_ALLOCATION", signalAt);
    const Environment signalRename("QELVIZ_SIGNAL_RENAME", signalAtRename);
    const Environment failRename("QELVIZ_FAIL_RENAME", failAtRename);
    const Environment preload("LD_PRELOAD", FAILING_ALLOCATION_SHIM);
    // The shim comes before the sanitizer's runtime on purpose.
    const Environment asan("ASAN_OPTIONS",
                           "verify_asan_link_order=0:detect_leaks=1:fast_unwind_on_malloc=0");
    const std::string k = std::to_string(failAt);
    const bool reader = sweep.target == Target::kReader;
    const Environment fail("QELVIZ_FAIL_ALLOCATION", reader ? "0" : k.c_str());
    const Environment failReader("QELVIZ_FAIL_CHILD_ALLOCATION", sweep.target == Target::kInherited
                                                                     ? nullptr
                                                                 : reader ? k.c_str()
                                                                          : "0");
    const Environment later("QELVIZ_FAIL_LATER", sweep.failLater ? "1" : "0");
    const Environment counted("QELVIZ_ALLOCATION_REPORT", report.empty() ? "/dev/null" : report);
    return RunVoxelize(Arguments(sweep), dir.Path());
}

// The undisturbed run in `reference`: its outputs, and its allocations' count
// (0 when it failed).
long RunUndisturbed(const Sweep& sweep, const ScratchDir& reference)
{
    WriteInputsAndOldOutputs(reference, sweep);
    const ToolRun run = RunFailing(sweep, reference, 0, reference / "count");
    EXPECT_EQ(run.status, 0) << run.err;
    // "tool reader" where the reader is counted apart
    const std::string counts = ReadText(reference / "count");
    const std::size_t space = counts.find(' ');
    const bool second = sweep.target == Target::kReader && space != std::string::npos;
    return run.status == 0 ? std::atol(counts.c_str() + (second ? space + 1 : 0)) : 0;
}

// Fails the k-th allocation for each k of the sweep; each run must end cleanly or harmlessly.
void ExpectEveryFailureCleanOrHarmless(const Sweep& sweep)
{
    SCOPED_TRACE(sweep.name);
    ScratchDir reference;
    const long count = RunUndisturbed(sweep, reference);
    ASSERT_GT(count, 10) << "the shim counted no allocations";
    std::map<std::string, std::string> expected;
    for (const std::string& name : sweep.outputs)
    {
        expected[name] = ReadText(reference / name);
    }
    const long steps = std::min<long>(count, sweep.spread);
    std::vector<std::string> faults;
    for (long i = 0; i < steps; ++i)
    {
        const long k = steps == count || sweep.leading ? i + 1 : 1 + i * (count - 1) / (steps - 1);
        ScratchDir dir;
        WriteInputsAndOldOutputs(dir, sweep);
        const std::string fault = Judge(RunFailing(sweep, dir, k), dir, sweep, expected);
        if (!fault.empty())
        {
            faults.push_back("k=" + std::to_string(k) + " of " + std::to_string(count) + ": " +
                             fault);
        }
    }
    std::string list;
    for (std::size_t i = 0; i < faults.size() && i < 40; ++i)
    {
        list += "\n  " + faults[i];
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << steps << " runs went wrong:" << list;
}

TEST(VoxelizeAllocationSweep, EveryFailureIsCleanOrHarmless)
{
    // The sample's run has some 520 allocations: every one is failed in turn.
    const Sweep sweeps[] = {
        {"Model", {"cube.stl"}, false, true, 300},
        {"SampleWithSummary", {}, false, false, 600},
        {"ModelEveryLaterAllocationFailing", {"cube.stl"}, true, true, 60},
        {"SampleEveryLaterAllocationFailing", {}, true, true, 60},
    };
    for (const Sweep& sweep : sweeps)
    {
        ExpectEveryFailureCleanOrHarmless(sweep);
    }
}

// The box octree's run has tens of thousands of allocations, nearly all its nodes; the
// first 800 take in the sample's groups, the survey, the component and the start of the
// box pass, where its transform pushes allocate. A test of its own, so that it runs beside
// the sweeps above.
TEST(VoxelizeAllocationSweep, BoxOctreeFailsCleanlyWhereverItsFirstAllocationsFail)
{
    ExpectEveryFailureCleanOrHarmless(
        {"SampleBoxOctree", {"--octree", "box"}, false, true, 800, true});
}

// A STEP file: the tool's own allocations, then the reader's (OpenCASCADE's module is
// loaded, the file read, healed and meshed there), one failing at a time and every later
// one too. A face the mesher gives up on must fail the run, not go missing, and so must a
// failed allocation the translator catches and works around.
TEST(VoxelizeAllocationSweep, StepFilesFailCleanlyInTheToolAndInTheReader)
{
    // One thread, so that the k-th allocation of the reader is the same one in every run.
    const std::vector<std::string> step = {"part.step", "--levels", "5", "--jobs", "1"};
    Sweep sweeps[] = {
        {"StepTool", step, false, true, 40},
        {"StepReader", step, false, true, 120},
        {"StepReaderEveryLaterAllocationFailing", step, true, true, 30},
    };
    sweeps[0].target = Target::kTool;
    sweeps[1].target = Target::kReader;
    sweeps[2].target = Target::kReader;
    for (const Sweep& sweep : sweeps)
    {
        ExpectEveryFailureCleanOrHarmless(sweep);
    }
}

// Four threads voxelising: their start-up, their work and their end.
TEST(VoxelizeAllocationSweep, JobsFailCleanly)
{
    const std::vector<std::string> jobs = {"cube.stl", "--jobs", "4", "--size", "0.5"};
    Sweep sweeps[] = {
        {"Jobs", jobs, false, true, 150},
        {"JobsEveryLaterAllocationFailing", jobs, true, true, 100},
    };
    for (Sweep& sweep : sweeps)
    {
        sweep.target = Target::kTool;
        ExpectEveryFailureCleanOrHarmless(sweep);
    }
}

// merge's and info's runs: reading containers, the merged save and its
// summary, the read-back exports.
TEST(VoxelizeAllocationSweep, MergeAndInfoFailCleanly)
{
    const Sweep sweeps[] = {
        {"MergeWithSummary",
         {"merge", "part0.hxb", "part1.hxb"},
         false,
         false,
         300,
         false,
         {"merged.hxb"},
         {"-o"}},
        {"InfoExports",
         {"info", "part0.hxb"},
         false,
         true,
         300,
         false,
         {"info.ply", "info.txt"},
         {"--ply", "--dump"}},
        // Every later allocation failing too: the error's own text fails while a part's
        // bytes are held.
        {"MergeEveryLaterAllocationFailing",
         {"merge", "part0.hxb", "part1.hxb"},
         true,
         true,
         150,
         false,
         {"merged.hxb"},
         {"-o"}},
    };
    for (const Sweep& sweep : sweeps)
    {
        ExpectEveryFailureCleanOrHarmless(sweep);
    }
}

// A SIGTERM at any moment of a run (here: at one of an even spread of its
// allocations, or as one of its renames begins) ends it with every output
// wholly old or wholly new, and no temporary left.
TEST(VoxelizeAllocationSweep, InterruptedRunsLeaveNoTemporaryAndNoMixedSet)
{
    const Sweep sweeps[] = {
        {"Model", {"cube.stl"}, false, true, 40},
        {"Merge",
         {"merge", "part0.hxb", "part1.hxb"},
         false,
         true,
         40,
         false,
         {"merged.hxb"},
         {"-o"}},
    };
    for (const Sweep& sweep : sweeps)
    {
        SCOPED_TRACE(sweep.name);
        ScratchDir reference;
        const long count = RunUndisturbed(sweep, reference);
        ASSERT_GT(count, 10) << "the shim counted no allocations";
        std::vector<std::string> moments;
        for (long i = 0; i < sweep.spread; ++i)
        {
            moments.push_back("a" + std::to_string(1 + i * (count - 1) / (sweep.spread - 1)));
        }
        for (std::size_t i = 1; i <= sweep.outputs.size(); ++i)
        {
            moments.push_back("r" + std::to_string(i));
        }
        for (const std::string& moment : moments)
        {
            SCOPED_TRACE(moment);
            ScratchDir dir;
            WriteInputsAndOldOutputs(dir, sweep);
            const std::string at = moment.substr(1);
            const ToolRun run =
                RunFailing(sweep, dir, 0, std::string(), moment[0] == 'a' ? at.c_str() : "0",
                           moment[0] == 'r' ? at.c_str() : "0");
            std::vector<std::string> names = dir.List();
            std::sort(names.begin(), names.end());
            std::vector<std::string> wanted = kInputs;
            wanted.insert(wanted.end(), sweep.outputs.begin(), sweep.outputs.end());
            std::sort(wanted.begin(), wanted.end());
            EXPECT_EQ(names, wanted) << "status " << run.status;
            std::size_t replaced = 0;
            for (const std::string& name : sweep.outputs)
            {
                const std::string bytes = ReadText(dir / name);
                replaced += bytes != "old" ? 1 : 0;
                EXPECT_TRUE(bytes == "old" || bytes == ReadText(reference / name)) << name;
            }
            EXPECT_TRUE(replaced == 0 || replaced == sweep.outputs.size())
                << replaced << " of " << sweep.outputs.size() << " outputs replaced";
        }
    }
}

// A rename that fails after others (a file made unreplaceable meanwhile) ends the run with
// one line and every destination as it was: replaced ones put back, new ones removed.
TEST(VoxelizeAllocationSweep, ARenameFailingAfterOthersUndoesThem)
{
    const Sweep sweep = {"Model", {"cube.stl"}, false, true, 0};
    for (const bool plyIsNew : {false, true})
    {
        for (std::size_t n = 1; n <= sweep.outputs.size(); ++n)
        {
            SCOPED_TRACE(std::string(plyIsNew ? "a new out.ply, " : "") + "rename " +
                         std::to_string(n) + " failing");
            ScratchDir dir;
            WriteInputsAndOldOutputs(dir, sweep);
            if (plyIsNew)
            {
                std::remove((dir / "out.ply").c_str());
            }
            const std::vector<std::string> before = dir.List();
            const ToolRun run =
                RunFailing(sweep, dir, 0, std::string(), "0", "0", std::to_string(n).c_str());
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_NE(run.err.find("Operation not permitted"), std::string::npos) << run.err;
            EXPECT_EQ(dir.List(), before);
            for (const std::string& name : sweep.outputs)
            {
                if (name != "out.ply" || !plyIsNew)
                {
                    EXPECT_EQ(ReadText(dir / name), "old") << name;
                }
            }
        }
    }
}

} // namespace
