// The option table and the parser it drives. Values are read with strtof/strtol
// and must be consumed whole; "--name value" and "--name=value" are both
// accepted, flags take no value.
//
// A value that could be mistaken for the next option ("--size --ply") is still
// taken as the value and then refused as a number, which names the option.
#include "cli/ToolOptions.h"
#include "pass/MemoryGuard.h"

#include "cli/ScaleOptions.h"
#include "export/PngWriter.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

// Leaves `value` alone on failure, so a caller's default survives text that is no number.
bool ParseFloat(const std::string& text, float& value)
{
    // Without this test "" would pass as 0: strtof converts nothing, leaves `end` at the start,
    // and the character there is already the terminator.
    if (text.empty())
    {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const float parsed = std::strtof(text.c_str(), &end);
    // "2mm" fails because `end` stops at "m", and "1e999" because strtof sets errno. "nan" and
    // "inf" are valid to strtof and set no errno, so they need the isfinite test.
    if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(parsed))
    {
        return false;
    }
    value = parsed;
    return true;
}

// Follows ParseFloat's pattern: whole text or nothing, `value` written only on success. Base 10 is
// fixed, so "010" is ten and "0x10" is refused at the "x".
bool ParseInt(const std::string& text, int& value)
{
    if (text.empty())
    {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // The bound of one million either way makes the cast from long to int lossless. It also caps
    // every StoreWhole row: a kHigh above it could not be reached.
    if (errno != 0 || end == nullptr || *end != '\0' || parsed < -1000000 || parsed > 1000000)
    {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

// Returns false in every case, so a reader can set the message and fail in one return statement.
bool Refuse(std::string& error, const std::string& message)
{
    error = message;
    return false;
}

// Value kinds shared by several rows; a row with a rule of its own uses a
// lambda instead.
template <std::string ToolOptions::*Field> std::string* FieldFile(ToolOptions& o)
{
    // The field is a template argument, so each instance is a plain function whose address fits
    // the table's `file` column without captured state.
    return &(o.*Field);
}

// The enumerator's number is the index into exportPaths, so the array needs a slot for each
// ExportKind used in the table.
template <ExportKind Kind> std::string* ExportFile(ToolOptions& o)
{
    return &o.exportPaths[static_cast<std::size_t>(Kind)];
}

// Takes the same accessor that the row lists in its `file` column, so the reader stores into the
// very string OutputFile later returns. When a row's field changes, both columns have to change
// together.
template <std::string* (*File)(ToolOptions&)>
bool StoreFile(const std::string& name, const std::string& value, ToolOptions& o,
               std::string& error)
{
    // An empty string in these fields means that the output was not asked for, so "--ply=" has to
    // fail here or it would silently write nothing.
    if (value.empty())
    {
        return Refuse(error, "option " + name + " needs a file name");
    }
    *File(o) = value;
    return true;
}

// For rows with no upper limit and no "was given" mark of their own. The number goes through a
// local, so a refused one never reaches the field.
template <float ToolOptions::*Field>
bool StorePositive(const std::string& name, const std::string& value, ToolOptions& o,
                   std::string& error)
{
    float parsed = 0.0f;
    // Written as a negated "greater than", so zero and negative numbers fail in one test.
    if (!ParseFloat(value, parsed) || !(parsed > 0.0f))
    {
        return Refuse(error, name + " must be a positive number, got '" + value + "'");
    }
    o.*Field = parsed;
    return true;
}

// Both limits are inclusive and come from the row, so the message quotes the same numbers that the
// test uses: --png-size takes 16 and 8192 but not 15.
template <int ToolOptions::*Field, int kLow, int kHigh>
bool StoreWhole(const std::string& name, const std::string& value, ToolOptions& o,
                std::string& error)
{
    int parsed = 0;
    if (!ParseInt(value, parsed) || parsed < kLow || parsed > kHigh)
    {
        return Refuse(error, name + " must be a whole number from " + std::to_string(kLow) +
                                 " to " + std::to_string(kHigh) + ", got '" + value + "'");
    }
    o.*Field = parsed;
    return true;
}

// Ignores the name and value, since ReadOption refuses "--flag=value" before calling it. Setting
// true twice changes nothing, which is why a repeated flag is allowed.
template <bool ToolOptions::*Field>
bool SetFlag(const std::string&, const std::string&, ToolOptions& o, std::string&)
{
    o.*Field = true;
    return true;
}

// Parses straight into the field, so a refused "-5" stays in `o`. That does no harm because
// ParseToolOptions drops its working copy on failure.
bool StoreSize(const std::string& name, const std::string& value, ToolOptions& o,
               std::string& error)
{
    if (!ParseFloat(value, o.sizeInMM) || !(o.sizeInMM > 0.0f))
    {
        return Refuse(error,
                      name + " must be a positive number of millimetres, got '" + value + "'");
    }
    // Tells a size given on the line from the default one, which CheckCombination needs to refuse
    // it beside --levels.
    o.hasSize = true;
    return true;
}

bool StoreMemory(const std::string& name, const std::string& value, ToolOptions& o,
                 std::string& error)
{
    if (!ParseMemorySize(value, o.maxMemory))
    {
        return Refuse(error, name + " must be a size such as 512M or 4G, got '" + value + "'");
    }
    return true;
}

bool StoreOctree(const std::string& name, const std::string& value, ToolOptions& o,
                 std::string& error)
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
        return Refuse(error, name + " must be 'tree' or 'box', got '" + value + "'");
    }
    return true;
}

// Adds the "was given" mark to StorePositive. The mark is set before the value is checked, which
// is fine only because a refusal discards the whole `o`.
bool StoreScale(const std::string& name, const std::string& value, ToolOptions& o,
                std::string& error)
{
    o.hasScale = true;
    return StorePositive<&ToolOptions::scale>(name, value, o, error);
}

bool StoreAngle(const std::string& name, const std::string& value, ToolOptions& o,
                std::string& error)
{
    float degrees = 0.0f;
    // The range is open at 0 and closed at 90: "90" passes, "0" and "90.5" do not.
    if (!ParseFloat(value, degrees) || !(degrees > 0.0f) || degrees > 90.0f)
    {
        return Refuse(error, name + " must be a number of degrees above 0 and up to 90, got '" +
                                 value + "'");
    }
    o.angleInDegrees = degrees;
    return true;
}

// Read as a float and checked against the limit first, then widened to the double the field holds.
bool StoreSeconds(const std::string& name, const std::string& value, ToolOptions& o,
                  std::string& error)
{
    float seconds = 0.0f;
    if (!ParseFloat(value, seconds) || !(seconds > 0.0f) || seconds > 86400.0f)
    {
        return Refuse(error, name + " must be a positive number of seconds up to 86400, got '" +
                                 value + "'");
    }
    o.readSeconds = static_cast<double>(seconds);
    return true;
}

bool StoreUp(const std::string& name, const std::string& value, ToolOptions& o, std::string& error)
{
    if (value != "y" && value != "z")
    {
        return Refuse(error, name + " must be 'y' or 'z', got '" + value + "'");
    }
    // The comparison above leaves exactly one letter, so the first character is the whole value.
    o.up = value[0];
    return true;
}

// The test and the list in the message both come from the picture writer's side, so a view is
// added there and not here.
bool StoreView(const std::string& name, const std::string& value, ToolOptions& o,
               std::string& error)
{
    if (!IsViewName(value))
    {
        return Refuse(error, name + " must be one of " + ViewNames() + ", got '" + value + "'");
    }
    o.view = value;
    return true;
}

// OctoMap's readers go by the name: .ot is the full form, with colours the cells do not
// carry yet, so a .bt written under that name would be misread.
bool StoreOctomap(const std::string& name, const std::string& value, ToolOptions& o,
                  std::string& error)
{
    // Only what follows the last dot counts: "a.ot.bt" gives ".bt" and passes. A name without a
    // dot gives an empty suffix and passes as well.
    const std::size_t dot = value.find_last_of('.');
    std::string suffix = dot == std::string::npos ? std::string() : value.substr(dot);
    // The lambda takes an unsigned char because tolower is undefined for negative values, which a
    // plain char holding a non-ASCII byte can be. Lower case makes "MAP.OT" fail like "map.ot".
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (suffix == ".ot")
    {
        return Refuse(error, name + " writes the occupancy-only .bt form; the .ot form needs "
                                    "colours, which the cells do not carry: name the file .bt");
    }
    // The rest is the ordinary file rule, including the refusal of an empty name, with the
    // accessor that the row's last column also holds.
    return StoreFile<&ExportFile<ExportKind::kOctomap>>(name, value, o, error);
}

// Checks the word alone. Whether "file" has colours to draw from depends on --attributes, which
// may come later on the line, so CheckCombination decides that.
bool StorePngColour(const std::string& name, const std::string& value, ToolOptions& o,
                    std::string& error)
{
    if (value != "file" && value != "normal")
    {
        return Refuse(error, name + " must be 'file' or 'normal', got '" + value + "'");
    }
    o.pngColour = value;
    return true;
}

bool StoreSummary(const std::string& name, const std::string& value, ToolOptions& o,
                  std::string& error)
{
    if (value != "text" && value != "json")
    {
        return Refuse(error, name + " must be 'text' or 'json', got '" + value + "'");
    }
    // The same field as --json sets, so the later of the two on the line decides: "--json
    // --summary text" ends with text.
    o.json = value == "json";
    return true;
}

// One row per option, in the order --help lists them. A new option is one row
// here (plus its field in ToolOptions); docs/voxelize.md and voxelize.1 are
// held to this table by a test.
const std::vector<ToolOptionRow> kToolOptions = {
    {"--output", "-o", "FILE", kScopeVoxelise | kScopeMerge,
     "Container file to write (default: the model's name with .hxb in the current folder, "
     "sample.hxb for the sample).",
     &StoreFile<&FieldFile<&ToolOptions::output>>, &FieldFile<&ToolOptions::output>, true},
    {"--scale", nullptr, "S", kScopeVoxelise,
     "Model units to millimetres (default: from the unit the file declares, glTF in metres; "
     "1 when it declares none). Overrides the declared unit.",
     &StoreScale},
    {"--size", nullptr, "MM", kScopeVoxelise,
     "Largest side of a finest cell, in millimetres (default 10).", &StoreSize},
    {"--levels", nullptr, "N", kScopeVoxelise,
     "Pick the size so that the tree gets exactly N levels (1 to 20): the root extent times "
     "2^-N.",
     &StoreWhole<&ToolOptions::levels, 1, ToolOptions::kMaxLevels>},
    {"--octree", nullptr, "tree|box", kScopeVoxelise,
     "\"box\" also fills the pointer-linked box on the tree's root cube, down to the tree's "
     "leaf size, and saves it in the container's child \"VoxelBox\".",
     &StoreOctree},
    {"--max-memory", nullptr, "SIZE", kScopeVoxelise,
     "Most memory the run may take, in bytes or with K, M, G or T (default: a quarter of the "
     "machine's memory, or of its control group's). The model reader is held to it too. A voxel "
     "pass that cannot fit is refused before it starts, or under the default size takes fewer "
     "levels; one that grows past the limit stops with an out-of-memory error.",
     &StoreMemory},
    {"--jobs", "-j", "N", kScopeVoxelise,
     "Worker threads of the voxel pass, 1 to 1024. 1 runs the component; more split the root "
     "cube into partitions voxelised in parallel, with the same bytes. Default: 1 below 100000 "
     "triangles, above it every core the process may use (its CPU affinity and control group's "
     "quota).",
     &StoreWhole<&ToolOptions::jobs, 1, ToolOptions::kMaxJobs>},
    {"--root", nullptr, "X,Y,Z,SIDE", kScopeVoxelise,
     "Fix the root cube (minimum corner and side, in millimetres) instead of taking it from the "
     "model, so that runs of separate files share one lattice and can be merged.",
     &StoreRoot},
    {"--partition", nullptr, "K/P", kScopeVoxelise,
     "Voxelise only partition P (0 to 8^K - 1, in octant-path order) of depth K, one task of a "
     "job whose parts \"voxelize merge\" joins; a partition the model does not reach gives an "
     "empty part.",
     &StorePartition},
    {"--fill", nullptr, nullptr, kScopeVoxelise | kScopeMerge,
     "Also find the interior: every empty finest cell that the outside of the root cube cannot "
     "reach through empty cells sharing a face, stored in the container's child "
     "\"VoxelInterior\" (with \"voxelize merge\": of the merged parts). The exports of the "
     "finest cells then show the solid.",
     &SetFlag<&ToolOptions::fill>},
    {"--attributes", nullptr, nullptr, kScopeVoxelise,
     "Also keep each cell's part and colour: those of the triangle that gives a node its "
     "normal, and of the largest triangle touching a finest cell, stored in the container's "
     "child \"VoxelAttributes\" (parts are the file's instances or nodes; colours the CAD "
     "face's, shape's or instance's, else the mesh's vertex colours or its material's).",
     &SetFlag<&ToolOptions::attributes>},
    {"--clash", nullptr, nullptr, kScopeVoxelise | kScopeMerge,
     "Also report the parts (the scene's nodes that draw triangles: a CAD assembly's "
     "instances) whose solids share finest cells: overlapping where the cells are interior "
     "to both, touching where they are on a surface, with the cells and the overlap volume, "
     "in the summary and the JSON (with \"voxelize merge\": the parts' counts added up).",
     &SetFlag<&ToolOptions::clash>},
    {"--complete", nullptr, nullptr, kScopeMerge,
     "With \"voxelize merge\": refuse parts that leave out a partition of their model.",
     &SetFlag<&ToolOptions::complete>},
    {"--dump", nullptr, "FILE", kScopeAll,
     "Canonical text dump of the levels (format in docs/voxelize.md).",
     &StoreFile<&ExportFile<ExportKind::kDump>>, &ExportFile<ExportKind::kDump>},
    {"--ply", nullptr, "FILE", kScopeAll,
     "The cells (the finest, or those of --level) as a PLY point cloud: centres and decoded "
     "normals.",
     &StoreFile<&ExportFile<ExportKind::kPly>>, &ExportFile<ExportKind::kPly>},
    {"--vox", nullptr, "FILE", kScopeAll,
     "The cells as a MagicaVoxel .vox file, split into models of at most 256 cells per axis.",
     &StoreFile<&ExportFile<ExportKind::kVox>>, &ExportFile<ExportKind::kVox>},
    {"--png", nullptr, "FILE", kScopeAll,
     "Picture of the cells (see --up, --view, --level, --png-colour), shaded and coloured by "
     "normal or by the cells' own colours, with a legend.",
     &StoreFile<&ExportFile<ExportKind::kPng>>, &ExportFile<ExportKind::kPng>},
    {"--outdir", nullptr, "DIR", kScopeAll,
     "Folder for every output given by a relative name, the default container name included "
     "(made when missing).",
     &StoreFile<&FieldFile<&ToolOptions::outdir>>},
    {"--png-size", nullptr, "PX", kScopeAll,
     "Width and height of the picture in pixels, 16 to 8192 (default 800).",
     &StoreWhole<&ToolOptions::pngSize, 16, 8192>},
    {"--up", nullptr, "y|z", kScopeAll,
     "The model axis that points up in the picture and the viewer page (default: y for glTF, "
     "OBJ, FBX, COLLADA, MS3D, X and X3D models, z for the others; a run drawing a PLY or "
     "OFF model says it took z).",
     &StoreUp},
    {"--view", nullptr, "NAME", kScopeAll,
     "The direction the picture is seen from: iso (default), front, back, left, right, top "
     "or bottom.",
     &StoreView},
    {"--png-colour", nullptr, "file|normal", kScopeAll,
     "What colours the picture's cells: file, the cells' own colours (default where the run "
     "or the container has --attributes; cells without one take their normal's), or normal, "
     "their decoded normal (the only colouring without --attributes).",
     &StorePngColour},
    {"--level", nullptr, "L", kScopeAll,
     "The level whose cells the PLY, .vox, PNG, OpenVDB, NanoVDB, OctoMap, glTF and binvox "
     "exports hold: 1 (the root's eight children at most) to the tree's level count (the "
     "finest cells, the default).",
     &StoreWhole<&ToolOptions::level, 1, ToolOptions::kMaxLevels>},
    {"--html", nullptr, "FILE", kScopeAll,
     "Self-contained 3D viewer page: one level at a time as cubes; a level of more than "
     "500000 cells is listed but not drawn.",
     &StoreFile<&ExportFile<ExportKind::kHtml>>, &ExportFile<ExportKind::kHtml>},
    {"--vdb", nullptr, "FILE", kScopeAll,
     "The cells as OpenVDB grids: a bool occupancy grid and a vec3 normal grid, voxel "
     "centres on the cells' centres in millimetres.",
     &StoreFile<&ExportFile<ExportKind::kVdb>>, &ExportFile<ExportKind::kVdb>},
    {"--nvdb", nullptr, "FILE", kScopeAll,
     "The cells as NanoVDB grids for GPU renderers: a float occupancy fog volume and a vec3 "
     "normal grid, voxel centres on the cells' centres in millimetres.",
     &StoreFile<&ExportFile<ExportKind::kNvdb>>, &ExportFile<ExportKind::kNvdb>},
    {"--octomap", nullptr, "FILE.bt", kScopeAll,
     "The cells as an OctoMap occupancy octree (.bt), resolution the cell side, origin the "
     "root cube's centre; refused deeper than its 16 levels.",
     &StoreOctomap, &ExportFile<ExportKind::kOctomap>},
    {"--glb", nullptr, "FILE", kScopeAll,
     "Exposed faces of the cells as one glTF binary mesh, coloured by normal, in metres with "
     "y up.",
     &StoreFile<&ExportFile<ExportKind::kGlb>>, &ExportFile<ExportKind::kGlb>},
    {"--binvox", nullptr, "FILE", kScopeAll,
     "The cells as a dense binvox grid placed on the model; refused above 1024 cells a side "
     "(depth 10).",
     &StoreFile<&ExportFile<ExportKind::kBinvox>>, &ExportFile<ExportKind::kBinvox>},
    {"--read-timeout", nullptr, "S", kScopeVoxelise,
     "Seconds the model reader may take (default: 10 plus 30 per MiB of the file). Model files are "
     "parsed in a separate "
     "process with limited memory and time, so a damaged or hostile file ends in one error "
     "line, never in a crash.",
     &StoreSeconds},
    {"--json", nullptr, nullptr, kScopeAll,
     "The summary of every model as one JSON object on standard output, for scripts (the "
     "same as --summary json).",
     &SetFlag<&ToolOptions::json>},
    {"--summary", nullptr, "text|json", kScopeAll,
     "The summary's form: aligned lines (the default) or one JSON object.", &StoreSummary},
    {"--no-isolate", nullptr, nullptr, kScopeVoxelise,
     "Parse the model file in the tool's own process, without the separate reader's limits: "
     "for large files you trust, whose load it makes up to twice as fast.",
     &SetFlag<&ToolOptions::noIsolate>},
    {"--unconfined-reader", nullptr, nullptr, kScopeVoxelise,
     "Read the model even where the kernel refuses the reader's system-call filter (which "
     "otherwise stops the run), with no more than its limits.",
     &SetFlag<&ToolOptions::unconfinedReader>},
    {"--deflection", nullptr, "MM", kScopeVoxelise,
     "STEP and IGES: the largest distance, in millimetres, between a face and its triangles "
     "(default: a quarter of the finest cell).",
     &StorePositive<&ToolOptions::deflectionInMM>},
    {"--angle", nullptr, "DEG", kScopeVoxelise,
     "STEP and IGES: the largest angle, in degrees, between neighbouring triangles of a curved "
     "face (default 30).",
     &StoreAngle},
    {"--quiet", "-q", nullptr, kScopeAll | kScopeMerge, "No summary on standard output.",
     &SetFlag<&ToolOptions::quiet>},
    {"--help", "-h", nullptr, kScopeAll | kScopeMerge, "This text.", &SetFlag<&ToolOptions::help>},
    {"--version", nullptr, nullptr, kScopeAll | kScopeMerge, "The version of the tool.",
     &SetFlag<&ToolOptions::version>},
};

// Matches whole names only, with no abbreviations. The pointer leads into the constant table, so
// it stays valid and serves as the option's identity: "-o" and "--output" give the same row.
const ToolOptionRow* FindOption(const std::string& name)
{
    for (const ToolOptionRow& row : kToolOptions)
    {
        if (name == row.name || (row.shortName != nullptr && name == row.shortName))
        {
            return &row;
        }
    }
    return nullptr;
}

bool IsHelp(const std::string& arg)
{
    return arg == "-h" || arg == "--help";
}

// Ends the message for a row that plain voxelising does not accept. The scope must hold the info
// or the merge bit, since without either the text falls through to 'merge'. For --complete, whose
// scope is merge alone, it says "only with 'merge'".
std::string OnlyWith(unsigned scope)
{
    const bool info = (scope & kScopeInfo) != 0, merge = (scope & kScopeMerge) != 0;
    return std::string(" has a meaning only with ") + (info && merge ? "'info' or 'merge'"
                                                       : info        ? "'info'"
                                                                     : "'merge'");
}

// Options given where they mean nothing: the voxelising ones with "info",
// all but the output and the summary's with "merge".
bool CheckScope(const std::vector<const ToolOptionRow*>& given, const ToolOptions& o,
                std::string& error)
{
    // At most one of merge and info is set, because TakeWord reads a command only from the first
    // argument; with neither, the command is voxelising.
    const unsigned scope = o.merge ? kScopeMerge : o.info ? kScopeInfo : kScopeVoxelise;
    for (const ToolOptionRow* row : given)
    {
        // A row's scope is a set of bits, one per command, and the command's own bit has to be
        // among them. The first offending option on the line is the one reported.
        if ((row->scope & scope) == 0)
        {
            return Refuse(error,
                          std::string(row->name) +
                              (o.merge  ? " has no meaning with 'merge', which joins saved parts"
                               : o.info ? " has no meaning with 'info', which reads a saved "
                                          "container"
                                        : OnlyWith(row->scope)));
        }
    }
    return true;
}

bool IsVersion(const std::string& arg)
{
    return arg == "--version";
}

// --help, then --version, wins over every other problem on the line, up to a "--".
bool AsksFor(bool (*is)(const std::string&), int argc, const char* const* argv)
{
    // Looks at raw arguments, without knowing which are values, so "--ply --help" asks for help
    // instead of naming a file. Index 0 is the program's name.
    for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i)
    {
        if (is(argv[i]))
        {
            return true;
        }
    }
    return false;
}

// A word that is not an option: the command when it comes first, else an input.
void TakeWord(const std::string& arg, bool first, ToolOptions& o)
{
    // A model that is really called "info" can be given as "./info" or after "--", since only the
    // very first argument is taken for a command.
    if (first && arg == "info")
    {
        o.info = true;
        return;
    }
    if (first && arg == "merge")
    {
        o.merge = true;
        return;
    }
    o.inputs.push_back(arg);
}

// The option at argv[index], with its value inline or the next argument, which
// then moves index past it.
bool ReadOption(int argc, const char* const* argv, int& index, ToolOptions& o,
                std::vector<const ToolOptionRow*>& given, std::string& error)
{
    const std::string arg = argv[index];
    const std::size_t equals = arg.find('=');
    // Only long options split at "=". "-o=x" is looked up whole and reported as unknown.
    const bool hasInline = arg.compare(0, 2, "--") == 0 && equals != std::string::npos;
    // Cuts at the first "=", so the value may hold more of them: "--ply=a=b.ply" names the file
    // "a=b.ply".
    const std::string name = hasInline ? arg.substr(0, equals) : arg;
    const ToolOptionRow* row = FindOption(name);
    if (row == nullptr)
    {
        return Refuse(error, "unknown option '" + arg + "' (see voxelize --help)");
    }
    std::string value;
    // A null `value` in the row marks a flag. It never consumes the next argument, so in "--fill
    // part.stl" the file remains an input.
    if (row->value == nullptr)
    {
        if (hasInline)
        {
            return Refuse(error, "option " + std::string(row->name) + " takes no value");
        }
    }
    else
    {
        // Compares rows rather than spellings, so "-o a --output b" is caught. Options with a
        // value may come once, as a second would silently replace the first.
        if (std::find(given.begin(), given.end(), row) != given.end())
        {
            return Refuse(error, "option " + std::string(row->name) + " is given twice");
        }
        if (hasInline)
        {
            value = arg.substr(equals + 1);
        }
        else if (index + 1 < argc)
        {
            // Moves the caller's index onto the value, and the caller's loop then steps past it.
            // Whatever stands there is taken, even if it begins with "-", which is how "-o -"
            // works.
            value = argv[++index];
        }
        else
        {
            return Refuse(error, "option " + std::string(row->name) + " needs a value");
        }
    }
    // Passes the row's long name, not the one typed, so a bad "-j" value is reported as --jobs.
    if (!row->apply(row->name, value, o, error))
    {
        return false;
    }
    // Recorded only once the value is accepted. CheckScope walks this list in the order of the
    // line.
    given.push_back(row);
    return true;
}

bool ReadArguments(int argc, const char* const* argv, ToolOptions& o,
                   std::vector<const ToolOptionRow*>& given, std::string& error)
{
    bool onlyInputs = false;
    for (int index = 1; index < argc; ++index)
    {
        const std::string arg = argv[index];
        // The test for an empty argument has to precede the look at its first character. A lone
        // "-" counts as a word too and is refused as an input later, in ParseToolOptions.
        if (onlyInputs || arg.empty() || arg[0] != '-' || arg == "-")
        {
            // The command word is recognised at index 1 only, so "voxelize --quiet info" takes
            // "info" as a model.
            TakeWord(arg, index == 1 && !onlyInputs, o);
            continue;
        }
        if (arg == "--")
        {
            // From here on everything is an input, so a model named "-part.stl" can be given, and
            // a second "--" would itself be one.
            onlyInputs = true;
            continue;
        }
        if (!ReadOption(argc, argv, index, o, given, error))
        {
            return false;
        }
    }
    return true;
}

// Options that are each fine but do not go together, or miss what the command needs.
bool CheckCombination(const std::vector<const ToolOptionRow*>& given, const ToolOptions& o,
                      std::string& error)
{
    // Zero levels means that --levels was not given, as its row accepts nothing below 1.
    if (o.hasSize && o.levels != 0)
    {
        return Refuse(error, "--size and --levels both fix the cell size: give only one");
    }
    if (o.hasPartition && o.octree == OctreeKind::kBox)
    {
        return Refuse(error, "--partition makes one part of a merge, which keeps no box: drop "
                             "--octree box");
    }
    // Depth 0 has 8^0 = 1 partition, the whole root cube, so "--partition 0/0 --fill" is allowed
    // and any deeper partition is not.
    if (o.fill && o.hasPartition && o.partitionDepth > 0)
    {
        return Refuse(error, "--fill needs the whole surface, which one partition is not: fill "
                             "the merged parts with \"voxelize merge --fill\"");
    }
    // Comes after the checks above, so their more specific messages win when a line breaks several
    // rules, and before the ones below, which may assume that each option fits the command.
    if (!CheckScope(given, o, error))
    {
        return false;
    }
    // With 'info' the colours would come from the saved container, which has not been opened yet,
    // so nothing can be decided here.
    if (o.pngColour == "file" && !o.info && !o.attributes)
    {
        return Refuse(error, "--png-colour file needs --attributes, which keeps the cells' "
                             "colours");
    }
    // Merge has no model to name its result after, so the output must be given. TakeWord has
    // already kept the word "merge" itself out of the inputs.
    if (o.merge && (o.inputs.empty() || o.output.empty()))
    {
        return Refuse(error, "merge needs the parts and -o: voxelize merge PART.hxb ... -o "
                             "ALL.hxb");
    }
    for (const ToolOptionRow& row : kToolOptions)
    {
        // The null test on row.file comes before the dereference, because OutputFile returns null
        // for rows that name no output. With --quiet there is no summary to mix with, so "-" is
        // allowed.
        if (o.json && !o.quiet && row.file != nullptr && *OutputFile(row, o) == "-")
        {
            return Refuse(error, std::string(row.name) +
                                     " - writes to standard output, where --json puts the "
                                     "summary: name a file");
        }
    }
    // Covers both none and several, and the message tells which.
    if (o.info && o.inputs.size() != 1)
    {
        return Refuse(error, o.inputs.empty() ? "'info' needs the container file to read"
                                              : "'info' reads one container at a time");
    }
    return true;
}

} // namespace

// The one table behind parsing, the help text and the planning of runs. It is filled during static
// initialisation, so code that runs before main in another source file must not rely on it.
const std::vector<ToolOptionRow>& ToolOptionTable()
{
    return kToolOptions;
}

// Works on a local copy and assigns it at the end, so on failure `options` keeps its old contents
// and only `error` changes. The line is read in full before the combinations are checked, which
// lets options come in any order.
bool ParseToolOptions(int argc, const char* const* argv, ToolOptions& options, std::string& error)
{
    ToolOptions o;
    o.help = AsksFor(IsHelp, argc, argv);
    // Help beats version, so at most one of the two is set.
    o.version = !o.help && AsksFor(IsVersion, argc, argv);
    if (o.help || o.version)
    {
        // Nothing else on the line has been read here: the result holds the defaults and one flag,
        // so "--size bad --help" succeeds.
        options = o;
        return true;
    }
    std::vector<const ToolOptionRow*> given;
    if (!ReadArguments(argc, argv, o, given, error))
    {
        return false;
    }
    if (!CheckCombination(given, o, error))
    {
        return false;
    }
    // Runs for all commands, so 'info' and 'merge' refuse "-" in the same way as a model.
    for (const std::string& input : o.inputs)
    {
        if (input == "-")
        { // the readers and the container loader take files only
            return Refuse(error, "'-' (standard input) cannot be read: give the file's name");
        }
    }
    // With several models `input` stays empty and PlanRun fills it for each run. A merge keeps its
    // parts in `inputs`, even when there is only one.
    if (o.inputs.size() == 1 && !o.merge)
    {
        o.input = o.inputs[0];
    }
    options = o;
    return true;
}

// "parts/arm.v2.stl" gives "arm.v2": the folders go first, then the last extension alone.
// InputKeys builds the names that replace "{}" from it.
std::string InputStem(const std::string& input)
{
    std::string stem = input;
    const std::size_t slash = stem.find_last_of('/');
    if (slash != std::string::npos)
    {
        stem = stem.substr(slash + 1);
    }
    const std::size_t dot = stem.find_last_of('.');
    // A dot at the very start is part of the name, so ".stl" stays ".stl" instead of becoming
    // empty.
    if (dot != std::string::npos && dot > 0)
    {
        stem = stem.substr(0, dot);
    }
    // Reached with an empty stem for "" and for a path ending in "/", so callers always get a
    // usable name.
    return stem.empty() ? "model" : stem;
}

// The folder is dropped with the extension: "models/part.stl" gives "part.hxb", relative to the
// current folder. An empty input stands for the built-in sample.
std::string DefaultOutputPath(const std::string& input)
{
    return input.empty() ? "sample.hxb" : InputStem(input) + ".hxb";
}

// Has two kinds of "nothing": null when the row names no output at all, and an empty string when
// the output was not asked for. The pointer leads into `options`, so it must not outlive them.
const std::string* OutputFile(const ToolOptionRow& row, const ToolOptions& options)
{
    // The accessors only take the field's address.
    return row.file == nullptr ? nullptr : row.file(const_cast<ToolOptions&>(options));
}

// The values are passed by position, so their order has to follow ExportRequest's own.
ExportRequest ExportRequestOf(const ToolOptions& options)
{
    return ExportRequest{options.exportPaths, options.pngSize, options.up,
                         options.view,        options.level,   options.pngColour};
}

// Lists the names in table order and leaves out those not asked for. A "-" is kept like any other
// name, so callers have to expect it.
std::vector<std::string> OutputFiles(const ToolOptions& options, const std::string& container)
{
    std::vector<std::string> files;
    for (const ToolOptionRow& row : ToolOptionTable())
    {
        // The container's row takes the caller's name instead of options.output, which may be
        // empty when the name is a default. An empty `container` adds nothing.
        const std::string* file = row.container ? &container : OutputFile(row, options);
        if (file != nullptr && !file->empty())
        {
            files.push_back(*file);
        }
    }
    return files;
}
