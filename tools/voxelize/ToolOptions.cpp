// Parsing of the voxelize command line. Values are read with strtof/strtol and
// must be consumed whole; "--name value" and "--name=value" are both accepted.
//
// A value that could be mistaken for the next option ("--size --ply") is still
// taken as the value and then refused as a number, which names the option.
#include "ToolOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

namespace
{

// Turns the command line into a ToolOptions value and derives the default container name.
// ParseToolOptions walks the arguments once, with a Parser carrying the position, the error text
// and the names already seen; an option with a value goes through IsValueOption, TakeValue and
// ApplyValue in that order. Rules that involve several options wait until the loop ends, so the
// order of arguments does not matter to them. Results collect in a local object and reach the
// caller only on success.
bool ParseFloat(const std::string& text, float& value)
{
    // strtof would leave `end` on the terminator of an empty text, which the test below would
    // accept as 0.
    if (text.empty())
    {
        return false;
    }
    char* end = nullptr;
    // strtof sets errno on a range error but does not clear it, so an old value would look like a
    // failure.
    errno = 0;
    const float parsed = std::strtof(text.c_str(), &end);
    // Refuses 1e50 through errno, "10mm" because `end` stops at the m, and "inf" and "nan", which
    // strtof itself accepts.
    if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(parsed))
    {
        return false;
    }
    value = parsed;
    return true;
}

// Base 10 is fixed, so "010" is ten, and "7.5" is refused because parsing stops at the point. The
// limit of a million either way makes the cast to int lossless. `value` is written only on
// success.
bool ParseInt(const std::string& text, int& value)
{
    if (text.empty())
    {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || parsed < -1000000 || parsed > 1000000)
    {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

// State shared by the helpers. `index` is the argument being handled, and `seen` holds long names
// only, since -o is stored as --output.
struct Parser
{
    int argc;
    const char* const* argv;
    int index = 1;
    std::string* error;
    std::set<std::string> seen;

    // Returns false so that a caller can report and give up in one return statement.
    bool Fail(const std::string& message)
    {
        *error = message;
        return false;
    }

    // The value of an option given as "--name value" or "--name=value".
    bool TakeValue(const std::string& name, const std::string& inlineValue, bool hasInline,
                   std::string& value)
    {
        if (hasInline)
        {
            value = inlineValue;
            return true;
        }
        if (index + 1 >= argc)
        {
            return Fail("option " + name + " needs a value");
        }
        // Steps onto the value so that the loop's own increment then passes it: for "--size 5" at
        // index 1, index becomes 2 here and 3 in the loop.
        value = argv[++index];
        return true;
    }
};

// Asked before -o is replaced by its long name, so both spellings must be listed.
bool IsValueOption(const std::string& name)
{
    static const char* const kNames[] = {"-o",       "--output", "--scale",   "--size",
                                         "--levels", "--octree", "--dump",    "--ply",
                                         "--vox",    "--png",    "--png-size"};
    for (const char* known : kNames)
    {
        if (name == known)
        {
            return true;
        }
    }
    return false;
}

// Expects a name that IsValueOption accepts. A name added there needs a branch here too, or its
// value ends up in pngPath.
bool ApplyValue(Parser& p, const std::string& name, const std::string& value, ToolOptions& o)
{
    if (name == "-o" || name == "--output")
    {
        o.output = value;
    }
    else if (name == "--scale")
    {
        if (!ParseFloat(value, o.scale) || !(o.scale > 0.0f))
        {
            return p.Fail("--scale must be a positive number (model units to millimetres), got '" +
                          value + "'");
        }
    }
    else if (name == "--size")
    {
        if (!ParseFloat(value, o.sizeInMM) || !(o.sizeInMM > 0.0f))
        {
            return p.Fail("--size must be a positive number of millimetres, got '" + value + "'");
        }
        // Records that the size was given, which the number alone cannot show when it equals the
        // default.
        o.hasSize = true;
    }
    else if (name == "--levels")
    {
        // Zero is refused, which leaves it free to mean "not given" in the check against --size.
        if (!ParseInt(value, o.levels) || o.levels < 1 || o.levels > ToolOptions::kMaxLevels)
        {
            return p.Fail("--levels must be a whole number from 1 to " +
                          std::to_string(ToolOptions::kMaxLevels) + ", got '" + value + "'");
        }
    }
    else if (name == "--octree")
    {
        if (value == "tree")
        {
            o.octree = OctreeKind::kTree;
        }
        else if (value == "box")
        {
            o.octree = OctreeKind::kBox;
        }
        else
        {
            return p.Fail("--octree must be 'tree' or 'box', got '" + value + "'");
        }
    }
    else if (name == "--png-size")
    {
        if (!ParseInt(value, o.pngSize) || o.pngSize < 16 || o.pngSize > 8192)
        {
            return p.Fail("--png-size must be a whole number of pixels from 16 to 8192, got '" +
                          value + "'");
        }
    }
    else
    {
        if (value.empty())
        {
            return p.Fail("option " + name + " needs a file name");
        }
        if (name == "--dump")
        {
            o.dumpPath = value;
        }
        else if (name == "--ply")
        {
            o.plyPath = value;
        }
        else if (name == "--vox")
        {
            o.voxPath = value;
        }
        else
        {
            o.pngPath = value;
        }
    }
    return true;
}

// Options that shape the voxelisation mean nothing when reading a saved one.
bool CheckInfoMode(Parser& p, const ToolOptions& o)
{
    static const char* const kVoxelisingOnly[] = {"--scale", "--size", "--levels", "--octree",
                                                  "--output"};
    // Goes by the names seen and not by the values, so "--scale 1" is refused as well, even if it
    // changes nothing.
    for (const char* name : kVoxelisingOnly)
    {
        if (p.seen.count(name) != 0)
        {
            return p.Fail(std::string(name) + " has no meaning with 'info', which reads a saved "
                                              "container");
        }
    }
    if (o.input.empty())
    {
        return p.Fail("'info' needs the container file to read");
    }
    return true;
}

} // namespace

bool ParseToolOptions(int argc, const char* const* argv, ToolOptions& options, std::string& error)
{
    Parser p{argc, argv, 1, &error, {}};
    ToolOptions o;
    bool inputTaken = false;
    bool onlyInputs = false;
    for (; p.index < argc; ++p.index)
    {
        const std::string arg = argv[p.index];
        // A lone "-" and an empty argument count as inputs, as does everything after "--".
        if (onlyInputs || arg.empty() || arg[0] != '-' || arg == "-")
        {
            // "info" is a command only as the first argument; in "voxelize -q info" it is the
            // model's file name.
            if (p.index == 1 && arg == "info" && !onlyInputs)
            {
                o.info = true;
                continue;
            }
            // A separate flag, because an empty argument also takes the place of the input while
            // o.input stays empty.
            if (inputTaken)
            {
                return p.Fail("only one input file is accepted, got '" + o.input + "' and '" + arg +
                              "'");
            }
            o.input = arg;
            inputTaken = true;
            continue;
        }
        if (arg == "--")
        {
            onlyInputs = true;
            continue;
        }
        // Parsing goes on after this, so an unknown option later on the line is still an error.
        if (arg == "-h" || arg == "--help")
        {
            o.help = true;
            continue;
        }
        if (arg == "--version")
        {
            o.version = true;
            continue;
        }
        if (arg == "-q" || arg == "--quiet")
        {
            o.quiet = true;
            continue;
        }
        const std::size_t equals = arg.find('=');
        // Only long names take a value after "="; "-o=x" stays whole and is refused as unknown.
        // The first "=" splits, so "--dump=a=b.txt" names the file a=b.txt.
        const bool hasInline = arg.compare(0, 2, "--") == 0 && equals != std::string::npos;
        std::string name = hasInline ? arg.substr(0, equals) : arg;
        const std::string inlineValue = hasInline ? arg.substr(equals + 1) : std::string();
        if (!IsValueOption(name))
        {
            return p.Fail("unknown option '" + arg + "' (see voxelize --help)");
        }
        // One spelling from here on, so "-o a --output b" is caught as given twice.
        if (name == "-o")
        {
            name = "--output";
        }
        if (!p.seen.insert(name).second)
        {
            return p.Fail("option " + name + " is given twice");
        }
        std::string value;
        if (!p.TakeValue(name, inlineValue, hasInline, value) || !ApplyValue(p, name, value, o))
        {
            return false;
        }
    }
    // Returns ahead of the combination checks, so --help works even beside both --size and
    // --levels.
    if (o.help || o.version)
    {
        options = o;
        return true;
    }
    if (o.hasSize && o.levels != 0)
    {
        return p.Fail("--size and --levels both fix the cell size: give only one");
    }
    if (o.info && !CheckInfoMode(p, o))
    {
        return false;
    }
    options = o;
    return true;
}

// Keeps the file name, swaps its last extension and drops the folder: "parts/bracket.v2.stl"
// becomes "bracket.v2.hxb".
std::string DefaultOutputPath(const std::string& input)
{
    if (input.empty())
    {
        return "sample.hxb";
    }
    std::string stem = input;
    const std::size_t slash = stem.find_last_of('/');
    if (slash != std::string::npos)
    {
        stem = stem.substr(slash + 1);
    }
    // Searched after the folder is cut off, so the dot in "v1.2/part" is not taken for an
    // extension. A leading dot does not count either: ".stl" gives ".stl.hxb".
    const std::size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
    {
        stem = stem.substr(0, dot);
    }
    // Reached when the input ends in a slash: "models/" gives "model.hxb".
    if (stem.empty())
    {
        stem = "model";
    }
    return stem + ".hxb";
}
