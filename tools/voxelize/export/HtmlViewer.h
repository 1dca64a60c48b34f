// The browser viewer (--html): one self-contained page, the template
// ViewerPage.html with the tree's levels filled in as the container holds
// them (occupancy bytes and packed normals, base64), decoded by the page.
//
// The page draws one level at a time; a level with more cells than
// kViewerCubeCap is listed but not offered for drawing. A filled run's page
// draws the interior's nodes as well, as far down as the level shown, each one
// box however large; there the cap counts the cells and those boxes together.
// A run with attributes adds its parts and colours, and each drawable level's cells'
// part and colour indices; the page colours by them, names the part under the pointer
// and hides or isolates parts. A --clash run's page lists the pairs of parts that share
// cells and draws the shared cells of the pairs that fit the cap, one pair or all; a page
// of a saved container lists the pairs alone, the container keeping no shared cells.
#pragma once

#include "export/UpAxis.h"

#include <cstddef>
#include <string>

struct ClashReport;
struct VoxelResult;

constexpr std::size_t kViewerCubeCap = 500000;

std::string FormatHtmlViewer(const VoxelResult& result, UpAxis up,
                             const ClashReport* clash = nullptr);

// RFC 4648 base64 with padding, as the page's atob() reads it.
std::string Base64(const unsigned char* bytes, std::size_t size);
