// UpAxis: which model axis points up in a picture or the viewer page. Files
// from the y-up formats (glTF, OBJ, FBX, COLLADA) have y up, the others z;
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
