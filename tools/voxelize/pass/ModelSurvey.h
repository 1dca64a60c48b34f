// One walk over the scene's world-space triangles (the same ones the voxel
// pass sees, through TriangleCapture) for all that sizing and the memory guard
// need: the box, bit for bit as the platform's bounding-box render measures it
// (so the tool draws the scene once before the component does), how many
// triangles lie beyond single precision, and the sums of their areas and
// longest edges that bound the cells they touch.
#pragma once

#include "QELMathPointf.h"

#include <cstdint>
#include <string>

class QELRep;
struct TriangleSoup;

struct ModelSurvey
{
    std::uint64_t triangles = 0;
    std::uint64_t nonFinite = 0; // a vertex or the area beyond float range
    double area = 0.0;           // of the finite triangles, mm^2
    double longestEdges = 0.0;   // sum of each finite triangle's longest edge, mm
    bool hasBox = false;         // a finite vertex was drawn
    bool complete = true;        // false when a transform push was lost for want of memory
    QELMathPointf min, max;      // the box of the finite vertices, when hasBox
};

ModelSurvey SurveyModel(QELRep& scene);
// The same walk over triangles already captured, in their order: the same survey as of
// the scene they came from.
ModelSurvey SurveyTriangles(const TriangleSoup& soup);

// What the vertices were multiplied by, for messages: --scale, or the file's declared unit.
struct ScaleUsed
{
    float factor = 1.0f;
    bool given = false; // by --scale
};

// What is wrong with a model whose box cannot be divided into cells, in one
// line, or empty when nothing is: no finite vertex, an extent beyond float
// range, no extent at all. `hasBox` is false when no finite vertex was
// measured.
std::string ExtentProblem(const ModelSurvey& survey, const ScaleUsed& scale, bool hasBox,
                          const float min[3], const float max[3], float extent);

// "120 mm across", with " after --scale S" (or the file's unit) when the model was scaled.
std::string AcrossText(float extent, const ScaleUsed& scale);
