// The text of "voxelize --help", laid out like a manual page: fixed prose
// around an OPTIONS section made from the option table, each row's help
// filled to the terminal's customary 78 columns. docs/voxelize.md and the
// installed voxelize.1 say the same in more words.
#include "cli/ToolOptions.h"

#include <algorithm>

namespace
{

// The help text outside OPTIONS; OPTIONS itself is made from the option table.
const char* const kBeforeOptions = R"(NAME
    voxelize - voxelise a 3D model into an octree of cubes

SYNOPSIS
    voxelize [OPTIONS] [MODEL...]
    voxelize info CONTAINER [EXPORTS]
    voxelize merge PART.hxb ... -o ALL.hxb

DESCRIPTION
    Loads MODEL (STL, OBJ, PLY, OFF, glTF/GLB, 3MF, COLLADA, FBX and the
    other formats assimp reads; STEP and IGES through OpenCASCADE), maps its
    node hierarchy to grouping representations (each node's transform
    pushed, never applied to the vertices), and voxelises it through the
    QELVizVoxels component: the plug-in is loaded at run time, the component
    is found in the platform's dictionary and created through its factory,
    and FillContainer fills a container that is saved as one file.

    Without MODEL, a built-in sample part is voxelised: planar and curved
    faces, cylinders drawn as strips and a curved pipe drawn as fans, under
    nested transforms. Run with no argument at all, voxelize says so first.

    Several models are voxelised one after the other, each with its own
    outputs. An output name may hold {}, replaced by the model's name: its
    stem with one model; with several, its path relative to the models'
    common folder without the extension (with it where two models would
    otherwise share a name). With several models every output name must
    hold {}, the container defaults to {}.hxb, and a model that fails does
    not stop the others.

    "voxelize info CONTAINER" reads a saved container back, prints what it
    holds and can write the same exports again.

)";

// The text opens with a line break, which leaves a blank line after the last row's help. Its first
// paragraphs still belong to OPTIONS, hence their indent.
const char* const kAfterOptions = R"(
    A progress bar goes to standard error while loading, voxelising (batch
    by batch of triangles) and building the exports, only when standard
    error is a terminal.

    Without --size or --levels, a model that 10 mm cells would divide into
    fewer than 4 levels (one not in millimetres, or a small one) gets
    --levels 8 instead, and one whose voxel pass would not fit --max-memory
    gets the most levels that fit; each is said in one line on standard
    error.

EXIT STATUS
    0 on success. 2 on a usage error: an unknown option, a bad option value
    or options that exclude each other. 1 on any other error: a missing,
    unreadable or unsupported file, a model without triangles or a damaged
    container. Each error is reported as one line on standard error;
    --help wins over all of them. Each output is
    written whole or not at all: no partial file is ever left behind under
    a requested name.

EXAMPLES
    voxelize --png sample.png --ply sample.ply
    voxelize bracket.stl --size 2 --dump bracket.txt --vox bracket.vox
    voxelize part.obj --scale 25.4 --levels 7 --octree box -o part.hxb
    voxelize info part.hxb --png part.png
    voxelize assembly.step --attributes --png colours.png
    voxelize parts/*/*.gltf --levels 7 --outdir voxels --png {}.png
)";

// Counts the indent too, so a help line has 78 - 8 = 70 columns for its words.
constexpr std::size_t kTextWidth = 78;
constexpr std::size_t kHelpIndent = 8;

// Words of `text` filled into lines of at most kTextWidth columns.
void AppendWrapped(const std::string& text, std::string& out)
{
    // The indent goes in front of the first word of a line, not into the text up front, so an
    // empty help text gives a bare line break without trailing blanks.
    const std::string indent(kHelpIndent, ' ');
    std::size_t column = 0;
    std::size_t at = 0;
    while (at < text.size())
    {
        // For the last word find returns npos, which min turns into the text's length; `at` then
        // lands one past the end and the loop stops.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty())
        {
            // Two blanks in a row, or one at either end, yield an empty word. Skipping it keeps
            // the gap between words at one space.
            continue;
        }
        // The 1 is the space before the word. At column 70 a word of 7 letters ends exactly at 78
        // and stays, while one of 8 moves to the next line. A word is never broken: with column at
        // 0 it is placed even if it alone is longer than the line.
        if (column > 0 && column + 1 + word.size() > kTextWidth)
        {
            out += '\n';
            column = 0;
        }
        out += column == 0 ? indent : std::string(" ");
        // Must add the same width as was just written, the indent or one space, and it has to use
        // the old column to know which. Widths are counted in bytes, so help texts should keep to
        // ASCII to line up.
        column += (column == 0 ? kHelpIndent : 1) + word.size();
        out += word;
    }
    out += '\n';
}

} // namespace

// Joins the fixed prose with one entry per table row, in table order, so a new row shows up here
// without a change. An entry is a heading such as "    -o, --output FILE" followed by the filled
// help; a row without a short name or a value leaves that piece out.
std::string ToolHelpText()
{
    std::string text = kBeforeOptions;
    text += "OPTIONS\n";
    for (const ToolOptionRow& row : ToolOptionTable())
    {
        text += "    ";
        if (row.shortName != nullptr)
        {
            text += std::string(row.shortName) + ", ";
        }
        text += row.name;
        if (row.value != nullptr)
        {
            text += std::string(" ") + row.value;
        }
        text += '\n';
        AppendWrapped(row.help, text);
    }
    return text + kAfterOptions;
}
