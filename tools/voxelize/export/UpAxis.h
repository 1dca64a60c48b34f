// UpAxis: which model axis points up in a picture or the viewer page. Files
// from the y-up formats (glTF, OBJ, FBX, COLLADA, MS3D, X, X3D) have y up, the others z;
// --up overrides the format's choice.
#pragma once

#include <string>

enum class UpAxis
{
    kZ,
    kY
};

// The up axis a model file's format implies, from its extension.
UpAxis FormatUpAxis(const std::string& modelPath);
// PLY and OFF files are z-up as often as y-up (scans mostly y): a run drawing one says so.
bool FormatLeavesUpOpen(const std::string& modelPath);
