// The summary lines about what the model reader found: the unit applied, where
// the normals came from and, for CAD files, parts, instances, faces by kind,
// the meshing precision and the faces that could not be meshed.
#pragma once

#include <string>

struct SceneFacts;

std::string FormatReaderFacts(const SceneFacts& facts);

// The root scale that brings the file's declared unit to millimetres.
float FileUnitScale(const SceneFacts& facts);
// The unit as the summary states it: declared, none, or overridden by
// --scale (`scale` is the root scale used; `scaleGiven` when --scale set it).
std::string FileUnitText(const SceneFacts& facts, float scale, bool scaleGiven);
