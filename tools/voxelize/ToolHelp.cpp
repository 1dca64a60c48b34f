// The text of "voxelize --help", laid out like a manual page. It is the one
// place the options are described for users; docs/voxelize.md and the
// installed voxelize.1 say the same in more words.
#include "ToolOptions.h"

// Returns the whole help page as one string literal, which lives as long as the program, so the
// caller must neither free nor change it.
const char* ToolHelpText()
{
    // A raw literal, so line breaks, indentation and quotes reach the user exactly as typed, and a
    // comment placed inside would be printed. The text starts right after the opening parenthesis
    // to avoid a blank first line. A closing parenthesis directly followed by a double quote would
    // end it early. Limits and names are typed by hand and must follow the parser: the 1 to 20
    // levels repeat ToolOptions::kMaxLevels, and sample.hxb repeats DefaultOutputPath. For
    // --levels, a root extent of 1280 mm with N = 7 gives cells of 1280 / 128 = 10 mm.
    return R"(NAME
    voxelize - voxelise a 3D model into an octree of cubes

SYNOPSIS
    voxelize [OPTIONS] [MODEL]
    voxelize info CONTAINER [EXPORTS]

DESCRIPTION
    Loads MODEL (STL, OBJ, PLY, OFF, glTF/GLB, 3MF, COLLADA, FBX and the
    other formats assimp reads), maps its node hierarchy to grouping
    representations (each node's transform pushed, never applied to the
    vertices), and voxelises it through the QELVizVoxels component: the
    plug-in is loaded at run time, the component is found in the platform's
    dictionary and created through its factory, and FillContainer fills a
    container that is saved as one file.

    Without MODEL, a built-in sample part is voxelised: planar and curved
    faces, cylinders drawn as strips and a curved pipe drawn as fans, under
    nested transforms.

    "voxelize info CONTAINER" reads a saved container back, prints what it
    holds and can write the same exports again.

OPTIONS
    -o, --output FILE
        Container file to write (default: the model's name with .hxb in the
        current folder, sample.hxb for the sample).
    --scale S
        Model units to millimetres (default 1: the model is in millimetres).
    --size MM
        Largest side of a finest cell, in millimetres (default 10).
    --levels N
        Pick the size so that the tree gets exactly N levels (1 to 20): the
        root extent times 2^-N.
    --octree tree|box
        "box" also fills the pointer-linked box on the tree's root cube, down
        to the tree's leaf size, and saves it in the container's child "Box".
    --dump FILE
        Canonical text dump of the levels (format in docs/voxelize.md).
    --ply FILE
        Finest cells as a PLY point cloud: centres and decoded normals.
    --vox FILE
        Finest cells as a MagicaVoxel .vox file, split into models of at
        most 256 cells per axis.
    --png FILE
        Isometric picture of the finest cells, shaded and coloured by normal.
    --png-size PX
        Width and height of the picture (default 800).
    -q, --quiet
        No summary on standard output.
    -h, --help
        This text.
    --version
        The version of the tool.

    A progress bar goes to standard error while loading and voxelising,
    only when standard error is a terminal.

EXIT STATUS
    0 on success. 1 on any error: a missing, unreadable or unsupported
    file, a model without triangles, a damaged container or a bad option
    value, each reported as one line on standard error. Each output is
    written whole or not at all: no partial file is ever left behind under
    a requested name.

EXAMPLES
    voxelize --png sample.png --ply sample.ply
    voxelize bracket.stl --size 2 --dump bracket.txt --vox bracket.vox
    voxelize part.glb --scale 1000 --levels 7 --octree box -o part.hxb
    voxelize info part.hxb --png part.png
)";
}
