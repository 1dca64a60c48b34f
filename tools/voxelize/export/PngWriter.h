// A picture of the cells (--png): every cell drawn as a cube with the faces
// that look towards the viewer, coloured by its decoded normal or by its own
// colour where it has one (the file's, from --attributes), shaded per
// face (the faces across the up axis brightest), outlined, and hidden surfaces
// removed with a z-buffer; a legend gives a cell's size, the level and the
// cell count, and a result without cells says so in large letters instead of
// leaving the picture blank. Encoding is libpng's.
//
// Views are named directions in the model's frame, orthographic: "iso" looks
// from +x +y +z towards the origin, the others straight along an axis, with
// the up axis (z, or y as glTF, OBJ, FBX and COLLADA models have it) upwards
// on screen; "front" looks from -y with z up and from +z with y up.
#pragma once

#include "export/UpAxis.h"

#include <cstddef>
#include <cstdint>

#include <string>
#include <vector>

struct CellAttributes;
struct CellSet;

class Progress;

struct PictureOptions
{
    int size = 800; // width and height in pixels
    UpAxis up = UpAxis::kZ;
    std::string view = "iso";
    bool legend = true;
    Progress* progress = nullptr; // advanced by the cells drawn, the picture's long part
    // The cells' own colours, one index per cell: 0 for none (drawn in its normal's
    // colour), else entry - 1 of `palette` (0xRRGGBBAA; the picture is opaque, so alpha
    // is not drawn). Null: every cell in its normal's colour.
    const std::vector<std::uint32_t>* colourOf = nullptr;
    const std::vector<std::uint32_t>* palette = nullptr;
};

// The view names --view accepts, for its message.
const char* ViewNames();
bool IsViewName(const std::string& name);

// Sets the picture's colours for `cells`, list `list` of `attributes`: `choice` is
// "normal", "file", or empty for the file's colours where the result has attributes.
// False with a one-line `error` for "file" without attributes.
[[nodiscard]] bool ChoosePictureColours(const CellAttributes& attributes, std::size_t list,
                                        const CellSet& cells, const std::string& choice,
                                        PictureOptions& options, std::string& error);

// A square RGB image, PNG-encoded. False with `error` when libpng cannot
// encode it.
[[nodiscard]] bool FormatPng(const CellSet& cells, const PictureOptions& options,
                             std::vector<unsigned char>& png, std::string& error);
