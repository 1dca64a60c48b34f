// Lines in the summary's own column (SummaryLine), so they read as part of it.
// The unit is applied as one uniform scale at the root, like --scale.
#include "output/ReaderSummary.h"

#include "output/Summary.h"
#include "scene/SceneData.h"

#include <cstdio>

namespace
{

// Six significant digits, without trailing zeros: 25.4 stays 25.4 and 1.0 prints as 1.
std::string Number(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

} // namespace

// Narrowed to single precision, so 25.4 becomes the nearest float; FileUnitText prints the
// declared unit from the double instead.
float FileUnitScale(const SceneFacts& facts)
{
    return static_cast<float>(facts.unitInMM);
}

// The order of the tests sets the precedence: --scale first, then no unit declared, then a unit
// that is already a millimetre. A file declaring inches without --scale falls through to the end
// and reads "inch, 25.4 mm per unit" if that is the name it gives.
std::string FileUnitText(const SceneFacts& facts, float scale, bool scaleGiven)
{
    if (scaleGiven)
    {
        return "--scale " + Number(static_cast<double>(scale)) + " mm per file unit" +
               (facts.unit.empty() ? "" : " (the file declares " + facts.unit + ")");
    }
    if (facts.unit.empty())
    {
        return "mm (the file declares none)";
    }
    if (facts.unitInMM == 1.0)
    { // the CAD reader converts lengths to millimetres itself
        return facts.unit + " (declared), read as mm";
    }
    return facts.unit + ", " + Number(facts.unitInMM) + " mm per unit";
}

// Lines about normals and textures appear only when there is something to tell, whatever the
// format. The rest is for CAD files alone, behind the early return.
std::string FormatReaderFacts(const SceneFacts& facts)
{
    std::string out;
    if (facts.meshesWithFaceNormals != 0)
    {
        out += SummaryLine("normals", "each triangle's own in " +
                                          std::to_string(facts.meshesWithFaceNormals) + " of " +
                                          std::to_string(facts.meshCount) +
                                          " meshes (the file gives none)");
    }
    if (facts.texturesUnused != 0)
    {
        // The note completes the sentence after "the first has", so it must read as its object.
        out += SummaryLine("textures", "not used in " + std::to_string(facts.texturesUnused) +
                                           " meshes, which take their next colour: the first "
                                           "has " +
                                           facts.textureNote);
    }
    if (facts.format != "cad")
    {
        return out;
    }
    out += SummaryLine("parts", std::to_string(facts.parts) + ", " +
                                    std::to_string(facts.instances) + " instances");
    // Index 0, the other kind, is printed last; CadJson uses the same indexes.
    out += SummaryLine("faces", std::to_string(facts.facesByKind[1]) + " planar, " +
                                    std::to_string(facts.facesByKind[2]) + " cylinder, " +
                                    std::to_string(facts.facesByKind[3]) + " curved pipe, " +
                                    std::to_string(facts.facesByKind[0]) + " other");
    out += SummaryLine("meshing", "deflection " + Number(facts.deflectionInMM) + " mm, angle " +
                                      Number(facts.angleInDegrees) + " deg");
    // Silent at zero, where the JSON summary still writes the 0.
    if (facts.unmeshedFaces != 0)
    {
        out += SummaryLine("unmeshed faces", std::to_string(facts.unmeshedFaces));
    }
    return out;
}
