// The box a glTF 2 file declares for its vertices: the union of the min and max that the
// format requires of every primitive's POSITION accessor, read from the file's JSON (the
// GLB's first chunk) with nlohmann-json, as assimp keeps them to itself. The mesh reader
// refuses vertices outside it: a damaged file whose accessors send assimp past its
// buffers gives heap bytes as coordinates, far outside any box the file declares.
#pragma once

#include <string>

struct DeclaredBox
{
    bool known = false; // false: some primitive's positions declare no float bounds
    double lo[3] = {0.0, 0.0, 0.0};
    double hi[3] = {0.0, 0.0, 0.0};

    // Within the box, widened for bounds written with fewer digits than the floats hold.
    [[nodiscard]] bool Holds(const float p[3]) const;
};

[[nodiscard]] DeclaredBox DeclaredPositionBox(const std::string& path);
