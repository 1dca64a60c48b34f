// An assembly of 10 x 10 x 10 instances on a 10 mm pitch, written once with OpenCASCADE:
// boxes of 10 mm (touching the next), boxes of 12 mm (overlapping it), cylinders of 8 mm
// (apart) and of 10 mm across (touching along a line), by turns. The whole tool runs it
// with and without --clash, and with --clash and the viewer page, on one worker and on
// every hardware thread; the ratios within one run are the figure.
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include "QELVizBenchProcess.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr int kSide = 10; // instances along each axis
constexpr double kPitch = 10.0;

bool WriteAssembly(const std::string& path)
{
    Handle(XCAFApp_Application) application = XCAFApp_Application::GetApplication();
    Handle(TDocStd_Document) document;
    application->NewDocument("MDTV-XCAF", document);
    Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
    const TDF_Label kinds[4] = {
        shapes->AddShape(BRepPrimAPI_MakeBox(10.0, 10.0, 10.0).Shape(), false),
        shapes->AddShape(BRepPrimAPI_MakeBox(12.0, 12.0, 12.0).Shape(), false),
        shapes->AddShape(BRepPrimAPI_MakeCylinder(4.0, 8.0).Shape(), false),
        shapes->AddShape(BRepPrimAPI_MakeCylinder(5.0, 10.0).Shape(), false),
    };
    const TDF_Label top = shapes->NewShape();
    for (int i = 0; i < kSide * kSide * kSide; ++i)
    {
        const int x = i % kSide;
        const int y = (i / kSide) % kSide;
        const int z = i / (kSide * kSide);
        gp_Trsf move;
        move.SetTranslation(gp_Vec(x * kPitch, y * kPitch, z * kPitch));
        shapes->AddComponent(top, kinds[(x + 2 * y + 3 * z) % 4], TopLoc_Location(move));
    }
    shapes->UpdateAssemblies();
    STEPCAFControl_Writer writer;
    const bool written = writer.Transfer(document, STEPControl_AsIs) &&
                         writer.Write(path.c_str()) == IFSelect_RetDone;
    application->Close(document);
    return written;
}

// The assembly in a folder of its own, written on first use and removed at exit.
class Assembly
{
public:
    Assembly()
    {
        char dir[] = "/tmp/bench-clash-XXXXXX";
        if (::mkdtemp(dir) != nullptr)
        {
            _dir = dir;
            _path = _dir + "/assembly.step";
            _path = WriteAssembly(_path) ? _path : std::string();
        }
    }
    Assembly(const Assembly&) = delete;
    Assembly& operator=(const Assembly&) = delete;
    ~Assembly()
    {
        std::remove((_dir + "/assembly.step").c_str());
        ::rmdir(_dir.c_str());
    }

    const std::string& Path() const { return _path; }

private:
    std::string _dir;
    std::string _path;
};

const std::string& AssemblyPath()
{
    static const Assembly assembly;
    return assembly.Path();
}

// The plain run, the run with --clash, and that run with the viewer page, which keeps the
// pairs' shared cells.
enum class Report
{
    kNone,
    kClash,
    kClashPage,
};

void WholeRun(benchmark::State& state, Report report, int levels, unsigned int workers)
{
    const std::string& path = AssemblyPath();
    if (path.empty())
    {
        state.SkipWithError("cannot write the assembly");
        return;
    }
    const std::string output = path + ".hxb";
    std::vector<std::string> args = {
        VOXELIZE_PATH,           path, "-q",  "--levels", std::to_string(levels), "--jobs",
        std::to_string(workers), "-o", output};
    if (report != Report::kNone)
    {
        args.emplace_back("--clash");
    }
    if (report == Report::kClashPage)
    {
        args.insert(args.end(), {"--html", output + ".html"});
    }
    for (auto _ : state)
    {
        if (!QELVizBenchProcess::RunToSuccess(VOXELIZE_PATH, args))
        {
            state.SkipWithError("voxelize failed");
            return;
        }
    }
    std::remove(output.c_str());
    std::remove((output + ".html").c_str());
    state.counters["instances"] = kSide * kSide * kSide;
    state.counters["workers"] = workers;
}

bool RegisterAll()
{
    const unsigned int all = std::max(1u, std::thread::hardware_concurrency());
    for (const int levels : {8, 9})
    {
        for (const unsigned int workers : {1u, all})
        {
            for (const Report report : {Report::kNone, Report::kClash, Report::kClashPage})
            {
                const char* kNames[] = {"Plain", "Clash", "ClashPage"};
                const std::string name = std::string(kNames[static_cast<int>(report)]) +
                                         "/levels:" + std::to_string(levels) +
                                         "/workers:" + std::to_string(workers);
                benchmark::RegisterBenchmark(name.c_str(), WholeRun, report, levels, workers)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
    }
    return true;
}

const bool kRegistered = RegisterAll();

} // namespace
