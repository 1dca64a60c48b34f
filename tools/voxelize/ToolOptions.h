// Command-line options of voxelize: one parse, no global state. Every value is
// checked here, so the rest of the tool can trust it (positive finite sizes and
// scales, a level count in range, no option given twice).
//
// Sizes are model millimetres after --scale; --size and --levels exclude each
// other since both fix the finest cell size.
#pragma once

#include <string>

enum class OctreeKind
{
    kTree, // the level-table tree only, through the component
    kBox   // also the pointer-linked box, streamed into a child container
};

struct ToolOptions
{
    static constexpr int kMaxLevels = 20;
    static constexpr int kDefaultPngSize = 800;

    bool help = false;
    bool version = false;
    bool info = false; // "voxelize info FILE": read a saved container back
    bool quiet = false;

    std::string input;  // model file, or the container with info; empty = built-in sample
    std::string output; // container file; empty = derived from the input's name
    float scale = 1.0f;
    bool hasSize = false;
    float sizeInMM = 0.0f;
    int levels = 0; // 0 = not asked for
    OctreeKind octree = OctreeKind::kTree;

    std::string dumpPath;
    std::string plyPath;
    std::string voxPath;
    std::string pngPath;
    int pngSize = kDefaultPngSize;
};

// Fills `options` from argv; false with a one-line `error` for anything wrong.
[[nodiscard]] bool ParseToolOptions(int argc, const char* const* argv, ToolOptions& options,
                                    std::string& error);

// The container name used when -o is not given: the input's stem plus ".hxb"
// in the current folder, "sample.hxb" for the built-in sample.
std::string DefaultOutputPath(const std::string& input);

// The man-style text printed by --help.
const char* ToolHelpText();
