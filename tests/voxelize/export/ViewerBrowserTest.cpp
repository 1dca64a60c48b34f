// The viewer page in a real browser: chromium headless, software WebGL
// (SwiftShader through ANGLE), one run that dumps the DOM after the page's
// first frame and takes a screenshot. The page must report the same cells
// per level as the dump, set its readiness flag, log nothing to the console
// (every console line reaches chromium's stderr as ":CONSOLE"), number its
// levels as --level does, and draw coloured cubes beside its panel, never
// under it, counted in the screenshot with libpng. A filled run's page, cut
// open by its address's fragment, draws every interior node as one box. A run with
// attributes: the colour switch changes the picture, picking names the part drawn at a
// pixel, and a part isolated leaves the other's cells undrawn. A --clash run: a pair chosen
// by the fragment draws its shared cells, overlap red and contact yellow, and every pair's
// at once; the fragment hides or shows the other parts.
//
// Skips only where no chromium was found when the build was configured.
#include "ToolTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

namespace
{

using namespace tooltest;

constexpr int kWidth = 900, kHeight = 700;
constexpr int kTimeoutSeconds = 180; // a shared machine can be very slow to start a browser

struct BrowserRun
{
    bool finished = false;
    std::string dom;
    std::string log;
};

// Runs chromium in its own process group so that a hung run can be ended
// whole, helpers included.
BrowserRun RunChromium(const std::string& page, const std::string& screenshot,
                       const ScratchDir& dir)
{
    std::vector<std::string> args = {QELVIZ_CHROMIUM,
                                     "--headless",
                                     "--use-angle=swiftshader",
                                     "--enable-unsafe-swiftshader",
                                     "--user-data-dir=" + (dir / "profile"),
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--no-first-run",
                                     "--disable-dev-shm-usage",
                                     "--enable-logging=stderr",
                                     "--v=0",
                                     "--window-size=" + std::to_string(kWidth) + "," +
                                         std::to_string(kHeight),
                                     "--virtual-time-budget=10000",
                                     "--screenshot=" + screenshot,
                                     "--dump-dom",
                                     "file://" + page};
    if (::geteuid() == 0)
    { // chromium refuses to start its sandbox as root
        args.insert(args.begin() + 1, "--no-sandbox");
    }
    const std::string domPath = dir / "dom.html", logPath = dir / "chromium.log";
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::setpgid(0, 0);
        const int out = ::open(domPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int none = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || none < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
            ::dup2(none, 0) < 0)
        {
            ::_exit(127);
        }
        std::vector<char*> argv;
        for (const std::string& arg : args)
        {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    BrowserRun run;
    if (child < 0)
    {
        return run;
    }
    int status = 0;
    for (int tenth = 0; tenth < 10 * kTimeoutSeconds; ++tenth)
    {
        if (::waitpid(child, &status, WNOHANG) == child)
        {
            run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!run.finished)
    {
        ::kill(-child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    run.dom = ReadText(domPath);
    run.log = ReadText(logPath);
    return run;
}

// The value of attribute `name` on the page's <html> element, or "absent".
std::string HtmlAttribute(const std::string& dom, const std::string& name)
{
    const std::size_t tag = dom.find("<html");
    const std::size_t end = dom.find('>', tag);
    if (tag == std::string::npos || end == std::string::npos)
    {
        return "absent";
    }
    const std::string element = dom.substr(tag, end - tag);
    const std::size_t at = element.find(" " + name + "=\"");
    if (at == std::string::npos)
    {
        return "absent";
    }
    const std::size_t from = at + name.size() + 3;
    return element.substr(from, element.find('"', from) - from);
}

// The interior's node count in a dump ("interior <levels> <nodes> <cells>"), or "absent".
std::string DumpInteriorNodes(const std::string& dump)
{
    std::istringstream in(dump.substr(std::min(dump.find("\ninterior "), dump.size())));
    std::string tag;
    unsigned long levels = 0, nodes = 0;
    return in >> tag >> levels >> nodes ? std::to_string(nodes) : "absent";
}

// The counts after "nbboxes" in a dump.
std::string DumpCells(const std::string& dump)
{
    const std::size_t at = dump.find("\nnbboxes ");
    return at == std::string::npos ? "none" : dump.substr(at + 9, dump.find('\n', at + 1) - at - 9);
}

std::string ConsoleLines(const std::string& log)
{
    std::istringstream in(log);
    std::string line, found;
    while (std::getline(in, line))
    {
        if (line.find(":CONSOLE") != std::string::npos)
        {
            found += line + "\n";
        }
    }
    return found;
}

// Pixels with a clear hue: the cubes' colours, never the grey background or
// the panel's black on white.
struct Rect
{
    long left = 0, top = 0, right = 0, bottom = 0;
    bool Holds(long x, long y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool Meets(const Rect& o) const
    {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
};

// "l t r b" (the panel's box) or, with `sized`, "x y w h" (the drawing region).
Rect ParseRect(const std::string& text, bool sized)
{
    std::istringstream in(text);
    Rect r;
    in >> r.left >> r.top >> r.right >> r.bottom;
    if (sized)
    {
        r.right += r.left, r.bottom += r.top;
    }
    return in ? r : Rect{};
}

// The screenshot as RGB bytes, empty if it cannot be read.
std::vector<unsigned char> ReadRgb(const std::string& path, png_uint_32& width, png_uint_32& height)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
    {
        return {};
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    width = image.width;
    height = image.height;
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
    {
        return {};
    }
    return rgb;
}

// The coloured pixels in `inside` (the drawing region), and how many lie outside it and
// outside `panel` (which draws widgets of its own).
std::size_t ColouredPixels(const std::string& path, png_uint_32& width, png_uint_32& height,
                           const Rect& inside, const Rect& panel, std::size_t& astray)
{
    const std::vector<unsigned char> rgb = ReadRgb(path, width, height);
    std::size_t coloured = 0;
    astray = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
    {
        const int hi = std::max({rgb[i], rgb[i + 1], rgb[i + 2]});
        const int lo = std::min({rgb[i], rgb[i + 1], rgb[i + 2]});
        if (hi - lo >= 24)
        {
            const long x = static_cast<long>(i / 3 % width), y = static_cast<long>(i / 3 / width);
            coloured += inside.Holds(x, y) ? 1 : 0;
            astray += !inside.Holds(x, y) && !panel.Holds(x, y) ? 1 : 0;
        }
    }
    return coloured;
}

struct PageCase
{
    const char* name;
    // Writes what the runs need into the folder.
    std::function<void(const ScratchDir&)> setUp;
    std::vector<std::vector<std::string>> runs; // voxelize runs; the last writes page.html
    const char* fragment;                       // of the page's address
    const char* show;                           // data-show: what the page draws
    bool cutAway;                               // a cut hides every cell
};

void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << c.name;
}

void NoFiles(const ScratchDir&) {}

void WriteCube(const ScratchDir& dir)
{
    const float lo[3] = {0.0f, 0.0f, 0.0f};
    WriteText(dir / "cube.stl", AsciiStl(CubeTriangles(lo, 8.0f)));
}

const PageCase kPageCases[] = {
    {"BuiltInSample",
     NoFiles,
     {{"-q", "--size", "2.5", "-o", "out.hxb", "--dump", "out.txt", "--html", "page.html"}},
     "",
     "absent",
     false},
    {"ModelFileThroughInfo",
     WriteCube,
     {{"-q", "cube.stl", "--size", "1", "-o", "out.hxb", "--dump", "out.txt"},
      {"info", "out.hxb", "-q", "--html", "page.html"}},
     "",
     "absent",
     false},
    {"FilledCubeCutOpen",
     WriteCube,
     {{"-q", "cube.stl", "--size", "1", "--fill", "-o", "out.hxb", "--dump", "out.txt", "--html",
       "page.html"}},
     "#show=interior&x=0.5",
     "interior",
     false},
    {"FilledCubeCutAway",
     WriteCube,
     {{"-q", "cube.stl", "--size", "1", "--fill", "-o", "out.hxb", "--dump", "out.txt", "--html",
       "page.html"}},
     "#x=0",
     "both",
     true},
    {"FilledCubeWithAttributesCutOpen",
     WriteCube,
     {{"-q", "cube.stl", "--size", "1", "--fill", "--attributes", "-o", "out.hxb", "--dump",
       "out.txt", "--html", "page.html"}},
     "#show=interior&x=0.5&colour=part",
     "interior",
     false},
};

class ViewerInBrowser : public ::testing::TestWithParam<PageCase>
{
};

TEST_P(ViewerInBrowser, DecodesEveryLevelAndDrawsTheCubes)
{
    if (std::strlen(QELVIZ_CHROMIUM) == 0)
    {
        GTEST_SKIP() << "chromium is not installed, so the viewer page is not tried in a browser";
    }
    const PageCase& c = GetParam();
    ScratchDir dir;
    c.setUp(dir);
    for (const std::vector<std::string>& args : c.runs)
    {
        const ToolRun tool = RunVoxelize(args, dir.Path());
        ASSERT_EQ(tool.status, 0) << tool.err;
    }
    const BrowserRun browser = RunChromium(dir / "page.html" + c.fragment, dir / "shot.png", dir);
    ASSERT_TRUE(browser.finished) << "chromium did not finish cleanly:\n" << browser.log;
    EXPECT_EQ(HtmlAttribute(browser.dom, "data-ready"), "1") << "the page never drew its frame";
    EXPECT_EQ(HtmlAttribute(browser.dom, "data-errors"), "absent");
    EXPECT_EQ(HtmlAttribute(browser.dom, "data-cells"), DumpCells(ReadText(dir / "out.txt")))
        << "the page decodes other cell counts than the container holds";
    EXPECT_EQ(ConsoleLines(browser.log), "") << "the page wrote to the console";
    EXPECT_EQ(HtmlAttribute(browser.dom, "data-show"), c.show);
    if (std::string(c.show) == "interior")
    { // the finest level shown: every interior node is a box of its own
        EXPECT_EQ(HtmlAttribute(browser.dom, "data-drawn"),
                  DumpInteriorNodes(ReadText(dir / "out.txt")));
    }

    // Levels count from 1, as --level does: the finest is the level count.
    const std::string cells = DumpCells(ReadText(dir / "out.txt"));
    EXPECT_EQ(HtmlAttribute(browser.dom, "data-level"),
              std::to_string(std::count(cells.begin(), cells.end(), ' ') + 1));
    // The cubes are drawn beside the panel, never under it.
    const Rect panel = ParseRect(HtmlAttribute(browser.dom, "data-panel"), false);
    const Rect view = ParseRect(HtmlAttribute(browser.dom, "data-view"), true);
    EXPECT_GT(view.right, view.left);
    EXPECT_FALSE(panel.Meets(view));
    // Headless chromium lays the page out shorter than the screenshot it takes: only
    // the region's left and top edges are held to the picture.
    const Rect beside{view.left, view.top, LONG_MAX, LONG_MAX};
    png_uint_32 width = 0, height = 0;
    std::size_t astray = 0;
    const std::size_t coloured =
        ColouredPixels(dir / "shot.png", width, height, beside, panel, astray);
    EXPECT_EQ(astray, 0u) << "cubes drawn outside the region beside the panel";
    EXPECT_EQ(width, static_cast<png_uint_32>(kWidth));
    EXPECT_EQ(height, static_cast<png_uint_32>(kHeight));
    if (c.cutAway)
    {
        EXPECT_EQ(coloured, 0u) << "cells beyond the cut drawn";
    }
    else
    {
        EXPECT_GT(coloured, static_cast<std::size_t>(kWidth) * kHeight / 100)
            << "the screenshot shows next to no cubes";
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, ViewerInBrowser, ::testing::ValuesIn(kPageCases),
                         [](const ::testing::TestParamInfo<PageCase>& param)
                         { return std::string(param.param.name); });

// --- a run with attributes ---

struct ObjBox
{
    const char* name;
    const char* material;
    int at[3]; // its low corner; 8 mm a side
};

// Boxes of 8 mm as named objects, each in its material: red, blue or green.
void WriteBoxes(const ScratchDir& dir, const std::vector<ObjBox>& boxes)
{
    std::string obj = "mtllib boxes.mtl\n";
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (std::size_t b = 0; b < boxes.size(); ++b)
    {
        obj += std::string("o ") + boxes[b].name + "\nusemtl " + boxes[b].material + "\n";
        for (int k = 0; k < 8; ++k)
        {
            obj += "v " + std::to_string(boxes[b].at[0] + 8 * (k & 1)) + " " +
                   std::to_string(boxes[b].at[1] + 8 * ((k >> 1) & 1)) + " " +
                   std::to_string(boxes[b].at[2] + 8 * ((k >> 2) & 1)) + "\n";
        }
        for (const auto& q : quads)
        {
            obj += "f";
            for (const int corner : q)
            {
                obj += " " + std::to_string(8 * b + 1 + static_cast<std::size_t>(corner));
            }
            obj += "\n";
        }
    }
    WriteText(dir / "boxes.obj", obj);
    WriteText(dir / "boxes.mtl",
              "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\nnewmtl green\nKd 0 1 0\n");
}

// Two boxes of 8 mm, 16 mm apart along x: "red_box" in red, "blue_box" in blue.
void WriteTwoBoxes(const ScratchDir& dir)
{
    WriteBoxes(dir, {{"red_box", "red", {0, 0, 0}}, {"blue_box", "blue", {24, 0, 0}}});
}

// The index of the part whose path ends in `name`, as the dump lists them, or "absent".
std::string DumpPart(const std::string& dump, const std::string& name)
{
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream words(line);
        std::string tag, index, colour, path;
        if (words >> tag >> index >> colour >> path && tag == "part" && path.size() > name.size() &&
            path.compare(path.size() - name.size(), name.size(), name) == 0)
        {
            return index;
        }
    }
    return "absent";
}

struct Shot
{
    std::string dom;
    std::vector<unsigned char> rgb;
};

Shot ShootPage(const ScratchDir& dir, const std::string& fragment)
{
    const BrowserRun browser = RunChromium(dir / "page.html" + fragment, dir / "shot.png", dir);
    EXPECT_TRUE(browser.finished) << "chromium did not finish cleanly:\n" << browser.log;
    EXPECT_EQ(HtmlAttribute(browser.dom, "data-ready"), "1") << fragment;
    EXPECT_EQ(HtmlAttribute(browser.dom, "data-errors"), "absent") << fragment;
    EXPECT_EQ(ConsoleLines(browser.log), "") << fragment;
    png_uint_32 width = 0, height = 0;
    return {browser.dom, ReadRgb(dir / "shot.png", width, height)};
}

bool Red(const unsigned char* p)
{
    return p[0] > 120 && p[1] < 60 && p[2] < 60;
}

std::size_t RedPixels(const std::vector<unsigned char>& rgb)
{
    std::size_t red = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
    {
        red += Red(&rgb[i]) ? 1 : 0;
    }
    return red;
}

TEST(ViewerInBrowserWithAttributes, ColoursByTheSwitchNamesThePickedPartAndIsolatesOne)
{
    if (std::strlen(QELVIZ_CHROMIUM) == 0)
    {
        GTEST_SKIP() << "chromium is not installed, so the viewer page is not tried in a browser";
    }
    ScratchDir dir;
    WriteTwoBoxes(dir);
    const ToolRun tool = RunVoxelize({"-q", "boxes.obj", "--levels", "5", "--attributes", "-o",
                                      "out.hxb", "--dump", "out.txt", "--html", "page.html"},
                                     dir.Path());
    ASSERT_EQ(tool.status, 0) << tool.err;
    const std::string dump = ReadText(dir / "out.txt");
    const std::string red = DumpPart(dump, "/red_box"), blue = DumpPart(dump, "/blue_box");
    ASSERT_NE(red, "absent");
    ASSERT_NE(blue, "absent");

    const char* kModes[] = {"file", "part", "normal"};
    std::vector<Shot> shots;
    for (const char* mode : kModes)
    {
        shots.push_back(ShootPage(dir, std::string("#colour=") + mode));
        EXPECT_EQ(HtmlAttribute(shots.back().dom, "data-colour"), mode);
        ASSERT_EQ(shots.back().rgb.size(), 3u * kWidth * kHeight);
    }
    for (std::size_t a = 0; a < shots.size(); ++a)
    {
        for (std::size_t b = a + 1; b < shots.size(); ++b)
        {
            std::size_t differ = 0;
            for (std::size_t i = 0; i < shots[a].rgb.size(); i += 3)
            {
                differ += std::memcmp(&shots[a].rgb[i], &shots[b].rgb[i], 3) != 0 ? 1 : 0;
            }
            EXPECT_GT(differ, static_cast<std::size_t>(kWidth) * kHeight / 100)
                << kModes[a] << " and " << kModes[b] << " draw the same picture";
        }
    }

    // The middle one of the red box's pixels in the file colours, picked by its address.
    std::vector<std::size_t> redAt;
    for (std::size_t i = 0; i < shots[0].rgb.size(); i += 3)
    {
        if (Red(&shots[0].rgb[i]))
        {
            redAt.push_back(i / 3);
        }
    }
    ASSERT_FALSE(redAt.empty()) << "no cell drawn in the red box's file colour";
    const std::size_t at = redAt[redAt.size() / 2];
    const std::string pick =
        "pick=" + std::to_string(at % kWidth) + "," + std::to_string(at / kWidth);
    EXPECT_EQ(HtmlAttribute(ShootPage(dir, "#colour=part&" + pick).dom, "data-part"), red);
    // The blue box alone: nothing red drawn, nothing under that pixel.
    const Shot alone = ShootPage(dir, "#colour=file&only=" + blue + "&" + pick);
    EXPECT_EQ(HtmlAttribute(alone.dom, "data-part"), "0");
    EXPECT_EQ(RedPixels(alone.rgb), 0u) << "a hidden part's cells drawn";
    EXPECT_GT(RedPixels(shots[0].rgb), 0u);
}

// --- a run with --clash ---

bool Yellow(const unsigned char* p)
{
    return p[0] > 120 && p[1] > 100 && p[2] < 60;
}

// Pixels of `colour` in the drawing region, not the panel's list, which names the pairs
// in colour too.
std::size_t Pixels(const Shot& shot, bool (*colour)(const unsigned char*))
{
    const Rect view = ParseRect(HtmlAttribute(shot.dom, "data-view"), true);
    std::size_t n = 0;
    for (std::size_t i = 0; i + 2 < shot.rgb.size(); i += 3)
    {
        const auto x = static_cast<long>(i / 3 % kWidth), y = static_cast<long>(i / 3 / kWidth);
        n += x >= view.left && y >= view.top && colour(&shot.rgb[i]) ? 1 : 0;
    }
    return n;
}

// Anything but the page's background.
bool Drawn(const unsigned char* p)
{
    return std::abs(p[0] - 245) > 8 || std::abs(p[1] - 245) > 8 || std::abs(p[2] - 245) > 8;
}

TEST(ViewerInBrowserWithClashes, DrawsThePairChosenOverlapRedContactYellowAndEveryPairsAtOnce)
{
    if (std::strlen(QELVIZ_CHROMIUM) == 0)
    {
        GTEST_SKIP() << "chromium is not installed, so the viewer page is not tried in a browser";
    }
    // Red and blue overlap, green touches red's face; coloured by part, no part is pure red
    // or yellow.
    ScratchDir dir;
    WriteBoxes(dir, {{"red_box", "red", {0, 0, 0}},
                     {"blue_box", "blue", {5, 3, 2}},
                     {"green_box", "green", {-8, 0, 0}}});
    const ToolRun tool = RunVoxelize({"-q", "boxes.obj", "--levels", "5", "--clash", "--attributes",
                                      "-o", "out.hxb", "--html", "page.html"},
                                     dir.Path());
    ASSERT_EQ(tool.status, 0) << tool.err;
    const std::string page = ReadText(dir / "page.html");
    const std::string open = "<script id=\"voxel-data\" type=\"application/json\">";
    const std::size_t from = page.find(open) + open.size();
    const nlohmann::json clash =
        nlohmann::json::parse(page.substr(from, page.find("</script>", from) - from))["clash"];
    ASSERT_EQ(clash["pairs"].size(), 2u);
    ASSERT_GT(clash["pairs"][0][2], 0) << "the overlap first";
    ASSERT_EQ(clash["pairs"][1][2], 0);
    ASSERT_EQ(clash["cells"].size(), 2u);
    const std::size_t overlapNodes = clash["cells"][0][2], contactNodes = clash["cells"][1][2];

    const struct
    {
        const char* fragment;
        const char* chosen;
        std::size_t drawn;
        bool red, yellow;
        const char* others;
    } kCases[] = {
        {"#colour=part", "0", 0, false, false, "faded"},
        {"#colour=part&clash=1", "1", overlapNodes, true, true, "faded"},
        {"#colour=part&clash=2", "2", contactNodes, false, true, "faded"},
        {"#colour=part&clash=2&others=hidden", "2", contactNodes, false, true, "hidden"},
        {"#colour=part&clash=2&others=shown", "2", contactNodes, false, true, "shown"},
        {"#colour=normal&clash=all", "all", overlapNodes + contactNodes, true, true, "faded"}};
    std::map<std::string, std::size_t> pairTwoDrawn; // by the others' setting
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.fragment);
        const Shot shot = ShootPage(dir, c.fragment);
        EXPECT_EQ(HtmlAttribute(shot.dom, "data-clash"), c.chosen);
        EXPECT_EQ(HtmlAttribute(shot.dom, "data-clash-drawn"), std::to_string(c.drawn));
        EXPECT_EQ(HtmlAttribute(shot.dom, "data-others"), c.others);
        EXPECT_EQ(Pixels(shot, Red) > 0, c.red) << "overlap cells";
        EXPECT_EQ(Pixels(shot, Yellow) > 0, c.yellow) << "contact cells";
        if (std::string(c.chosen) == "2")
        {
            pairTwoDrawn[c.others] = Pixels(shot, Drawn);
        }
    }
    // The blue box, in neither part of pair 2, is left out when the others are hidden.
    EXPECT_LT(pairTwoDrawn["hidden"], pairTwoDrawn["faded"]);
    EXPECT_LT(pairTwoDrawn["hidden"], pairTwoDrawn["shown"]);
}

} // namespace
