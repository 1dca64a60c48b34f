// Areas and edges are taken in double precision from the float vertices, so a
// model near the float range still gives finite sums.
#include "pass/ModelSurvey.h"

#include "QEL4x4Matrix.h"
#include "QELRep.h"
#include "QELSupport.h"
#include "pass/PartitionedPass.h"
#include "scene/TriangleCapture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{

// Receives world-space triangles one at a time and folds them into a single survey: a box, counts,
// and sums of area and longest edge. Both survey functions use this sink, one by drawing a scene
// into it, the other by looping over a captured soup, so equal triangles in equal order give equal
// results. The text functions at the end turn the finished survey and the scale into messages. The
// survey is held by reference and must outlive the sink.
class SurveySink : public TriangleSink
{
public:
    explicit SurveySink(ModelSurvey& survey) : _survey(survey) {}

    void Triangle(const float v[9], const float[3]) override
    {
        // Counted before the finiteness test, so this total includes the triangles that nonFinite
        // counts.
        ++_survey.triangles;
        for (std::size_t corner = 0; corner < 3; ++corner)
        {
            // Corners reach the box one by one, before the triangle as a whole is judged: the
            // finite corners of a rejected triangle still widen it.
            AddPoint(v + 3 * corner);
        }
        for (int i = 0; i < 9; ++i)
        {
            if (!std::isfinite(v[i]))
            {
                // Returning at the first bad coordinate counts the triangle once and keeps
                // infinities and NaN out of the sums.
                ++_survey.nonFinite;
                return;
            }
        }
        double e[3][3];
        for (int i = 0; i < 3; ++i)
        {
            for (int k = 0; k < 3; ++k)
            {
                // Edge i runs from corner i to the next, wrapping to corner 0. Both ends are
                // widened before subtracting, since the difference of two large floats can
                // overflow a float.
                e[i][k] = static_cast<double>(v[3 * ((i + 1) % 3) + k]) -
                          static_cast<double>(v[3 * i + k]);
            }
        }
        // The cross product of edges 0 and 2 points against the winding, but only its length is
        // used. For corners (0,0,0), (3,0,0), (0,4,0), cz is 3 * -4 = -12, so the area is 6 and
        // the longest edge 5.
        const double cx = e[0][1] * e[2][2] - e[0][2] * e[2][1];
        const double cy = e[0][2] * e[2][0] - e[0][0] * e[2][2];
        const double cz = e[0][0] * e[2][1] - e[0][1] * e[2][0];
        double longest = 0.0;
        for (const auto& edge : e)
        {
            longest = std::max(
                longest, std::sqrt(edge[0] * edge[0] + edge[1] * edge[1] + edge[2] * edge[2]));
        }
        _survey.area += 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
        // A sliver with no area still adds its length here.
        _survey.longestEdges += longest;
    }

private:
    // QEL3DBoundingBoxRender::AddPoint's rule: a point with a non-finite coordinate is left
    // out, the first point sets both corners, later ones move a corner only when strictly
    // beyond it.
    void AddPoint(const float p[3])
    {
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
        {
            return;
        }
        if (!_survey.hasBox)
        {
            _survey.min = QELMathPointf(p[0], p[1], p[2]);
            _survey.max = _survey.min;
            _survey.hasBox = true;
            return;
        }
        for (int axis = 0; axis < 3; ++axis)
        {
            // An equal value changes nothing, so a 0.0 corner is not replaced by -0.0.
            if (p[axis] < _survey.min[axis])
            {
                _survey.min[axis] = p[axis];
            }
            if (p[axis] > _survey.max[axis])
            {
                _survey.max[axis] = p[axis];
            }
        }
    }

    ModelSurvey& _survey;
};

} // namespace

ModelSurvey SurveyModel(QELRep& scene)
{
    ModelSurvey survey;
    SurveySink sink(survey);
    const QELSupport support(100, 100, nullptr);
    TriangleCapture capture(support, sink);
    // The bounding-box render composes its stack over the identity it starts with; the
    // same bottom entry here gives its world matrices, and so its points, bit for bit.
    QEL4x4Matrix identity;
    capture.PushMatrix(identity);
    scene.Draw(capture, 1);
    // What a lost push covered was never measured: a box without it would be wrong.
    survey.complete = capture.GetNbLostPushes() == 0;
    return survey;
}

// No transforms are pushed here, so `complete` keeps its default of true; an empty soup gives zero
// counts and no box.
ModelSurvey SurveyTriangles(const TriangleSoup& soup)
{
    ModelSurvey survey;
    SurveySink sink(survey);
    for (std::size_t t = 0; t < soup.Size(); ++t)
    {
        sink.Triangle(&soup.vertices[9 * t], &soup.normals[3 * t]);
    }
    return survey;
}

namespace
{

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string ScaleText(const ScaleUsed& scale)
{
    // A factor of exactly 1 changes no vertex, so it goes unmentioned even when --scale gave it.
    if (scale.factor == 1.0f)
    {
        return std::string();
    }
    return scale.given ? " after --scale " + Number(scale.factor)
                       : " after the file's unit (" + Number(scale.factor) + " mm per unit)";
}

} // namespace

std::string AcrossText(float extent, const ScaleUsed& scale)
{
    return Number(extent) + " mm across" + ScaleText(scale);
}

// The tests run from least to most known: without a box the corners mean nothing, so that comes
// first. Non-finite triangles beside a usable box are not a problem in themselves and yield the
// empty string.
std::string ExtentProblem(const ModelSurvey& survey, const ScaleUsed& scale, bool hasBox,
                          const float min[3], const float max[3], float extent)
{
    const std::string beyond = survey.nonFinite == 0
                                   ? std::string()
                                   : std::to_string(survey.nonFinite) + " of its " +
                                         std::to_string(survey.triangles) +
                                         " triangles lie beyond single precision (" +
                                         Number(3.4028235e38) + " mm)" + ScaleText(scale);
    // Carries its own leading colon so it can be appended to any message; unscaled models get no
    // advice.
    const std::string remedy = scale.factor == 1.0f ? ""
                               : scale.given        ? ": pass a smaller --scale"
                                             : ": pass --scale to read the file in other units";
    if (!hasBox)
    {
        return survey.nonFinite == 0 ? "the model has no finite vertex to voxelise"
                                     : "the model has no finite vertex: " + beyond + remedy;
    }
    // Finite corners can still be too far apart: from -3e38 to 3e38 is 6e38, which is infinite as
    // a float.
    if (!std::isfinite(extent))
    {
        return "the model spans more than single precision holds, from (" + Number(min[0]) + ", " +
               Number(min[1]) + ", " + Number(min[2]) + ") to (" + Number(max[0]) + ", " +
               Number(max[1]) + ", " + Number(max[2]) + ") mm" + ScaleText(scale) + remedy;
    }
    if (extent == 0.0f)
    {
        return "the model has no extent: every finite vertex lies at (" + Number(min[0]) + ", " +
               Number(min[1]) + ", " + Number(min[2]) + ")" +
               (beyond.empty() ? std::string("; there is nothing to divide into cells")
                               : ", and " + beyond + remedy);
    }
    return std::string();
}
