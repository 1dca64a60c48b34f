// Areas and edges are taken in double precision from the float vertices, so a
// model near the float range still gives finite sums.
#include "pass/ModelSurvey.h"

#include "QEL4x4Matrix.h"
#include "QELRep.h"
#include "QELSupport.h"
#include "base/ParallelFor.h"
#include "base/UnsetAllocator.h"
#include "pass/PartitionedPass.h"
#include "scene/TriangleCapture.h"

#include "QEL3DBoundingGP.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace
{

// What one triangle adds to the sums; both 0 for a triangle beyond float range, which the
// sums skip (adding 0.0 to them changes no bit: they start at +0 and never go negative).
struct TriangleFacts
{
    double area;
    double longestEdge;
    bool finite;
};

TriangleFacts MeasureTriangle(const float v[9])
{
    for (int i = 0; i < 9; ++i)
    {
        if (!std::isfinite(v[i]))
        {
            return {0.0, 0.0, false};
        }
    }
    double e[3][3];
    for (int i = 0; i < 3; ++i)
    {
        for (int k = 0; k < 3; ++k)
        {
            e[i][k] =
                static_cast<double>(v[3 * ((i + 1) % 3) + k]) - static_cast<double>(v[3 * i + k]);
        }
    }
    const double cx = e[0][1] * e[2][2] - e[0][2] * e[2][1];
    const double cy = e[0][2] * e[2][0] - e[0][0] * e[2][2];
    const double cz = e[0][0] * e[2][1] - e[0][1] * e[2][0];
    double longest = 0.0;
    for (const auto& edge : e)
    {
        longest =
            std::max(longest, std::sqrt(edge[0] * edge[0] + edge[1] * edge[1] + edge[2] * edge[2]));
    }
    return {0.5 * std::sqrt(cx * cx + cy * cy + cz * cz), longest, true};
}

// QEL3DBoundingBoxRender::AddPoint's rule: a point with a non-finite coordinate is left
// out, the first point sets both corners, later ones move a corner only when strictly
// beyond it. The boxes of consecutive runs of points join by the same rule, corner by
// corner, into the box of the whole: ties keep the earlier value either way.
struct SurveyBox
{
    bool has = false;
    QELMathPointf min, max;

    void Add(const float p[3])
    {
        if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))
        {
            const QELMathPointf point(p[0], p[1], p[2]);
            Join(point, point);
        }
    }

    void Join(const QELMathPointf& low, const QELMathPointf& high)
    {
        if (!has)
        {
            min = low;
            max = high;
            has = true;
            return;
        }
        for (int axis = 0; axis < 3; ++axis)
        {
            min[axis] = low[axis] < min[axis] ? low[axis] : min[axis];
            max[axis] = high[axis] > max[axis] ? high[axis] : max[axis];
        }
    }
};

class SurveySink : public TriangleSink
{
public:
    SurveySink(ModelSurvey& survey, unsigned int workers) : _survey(survey), _workers(workers) {}

    void Triangle(const float v[9], const float[3]) override
    {
        MeasureDeferred();
        ++_survey.triangles;
        for (std::size_t corner = 0; corner < 3; ++corner)
        {
            _box.Add(v + 3 * corner);
        }
        AddFacts(MeasureTriangle(v));
    }

    // As the partitioned pass's capture: lent triangle lists are measured later on the
    // workers, a batch at a time, and added in drawing order, so every sum is the walk's.
    bool Primitive(const QELTessellationArrays& a, const QEL4x4Matrix& world) override
    {
        if (_workers < 2 || a.allocated != 0 || a.nbStrips > 0 || a.nbFans > 0 ||
            a.nbTriangles <= 0)
        {
            return false;
        }
        _deferred.push_back(Deferred{a, world, _deferredTriangles, SurveyBox()});
        _deferredTriangles += static_cast<std::size_t>(a.nbTriangles);
        if (_deferredTriangles >= kBatchTriangles)
        {
            MeasureDeferred();
        }
        return true;
    }

    void MeasureDeferred();

    // The deferred lists measured and the box handed to the survey.
    void Finish()
    {
        MeasureDeferred();
        _survey.hasBox = _box.has;
        _survey.min = _box.min;
        _survey.max = _box.max;
    }

private:
    static constexpr std::size_t kBatchTriangles = std::size_t(1) << 20;

    struct Deferred
    {
        QELTessellationArrays arrays;
        QEL4x4Matrix world;
        std::size_t first; // its first triangle's place in the batch
        SurveyBox box;
    };

    void AddFacts(const TriangleFacts& facts)
    {
        _survey.nonFinite += facts.finite ? 0 : 1;
        _survey.area += facts.area;
        _survey.longestEdges += facts.longestEdge;
    }

    void Measure(Deferred& d);

    ModelSurvey& _survey;
    unsigned int _workers;
    SurveyBox _box;
    std::vector<Deferred> _deferred;
    std::size_t _deferredTriangles = 0;
    std::vector<TriangleFacts, UnsetAllocator<TriangleFacts>> _facts; // set by the workers
};

void SurveySink::Measure(Deferred& d)
{
    const QELTessellationArrays& a = d.arrays;
    const int* corners = a.triangles;
    for (int t = 0; t < a.nbTriangles; ++t, corners += 3)
    {
        float v[9];
        for (std::size_t i = 0; i < 3; ++i)
        {
            const float* p = a.vertices + corners[i];
            const QELMathPointf m = d.world.Map(p[0], p[1], p[2]);
            float* corner = v + 3 * i;
            corner[0] = m.x;
            corner[1] = m.y;
            corner[2] = m.z;
            d.box.Add(corner);
        }
        _facts[d.first + static_cast<std::size_t>(t)] = MeasureTriangle(v);
    }
}

void SurveySink::MeasureDeferred()
{
    if (_deferred.empty())
    {
        return;
    }
    _facts.resize(_deferredTriangles);
    if (!ParallelFor(_deferred.size(), _workers,
                     [&](std::size_t i)
                     {
                         Measure(_deferred[i]);
                         return true;
                     }))
    {
        throw std::bad_alloc();
    }
    for (const Deferred& d : _deferred)
    {
        if (d.box.has)
        {
            _box.Join(d.box.min, d.box.max);
        }
    }
    _survey.triangles += _deferredTriangles;
    for (std::size_t t = 0; t < _deferredTriangles; ++t)
    {
        AddFacts(_facts[t]);
    }
    _deferred.clear();
    _deferredTriangles = 0;
}

} // namespace

ModelSurvey SurveyModel(QELRep& scene, unsigned int workers)
{
    ModelSurvey survey;
    SurveySink sink(survey, workers);
    const QELSupport support(100, 100, nullptr);
    TriangleCapture capture(support, sink);
    // The bounding-box render composes its stack over the identity it starts with; the
    // same bottom entry here gives its world matrices, and so its points, bit for bit.
    QEL4x4Matrix identity;
    capture.PushMatrix(identity);
    scene.Draw(capture, 1);
    sink.Finish();
    // What a lost push covered was never measured: a box without it would be wrong.
    survey.complete = capture.GetNbLostPushes() == 0;
    return survey;
}

ModelSurvey SurveyTriangles(const TriangleSoup& soup)
{
    ModelSurvey survey;
    SurveySink sink(survey, 1);
    for (std::size_t t = 0; t < soup.Size(); ++t)
    {
        sink.Triangle(&soup.vertices[9 * t], &soup.normals[3 * t]);
    }
    sink.Finish();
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

std::string ExtentProblem(const ModelSurvey& survey, const ScaleUsed& scale, bool hasBox,
                          const float min[3], const float max[3], float extent)
{
    const std::string beyond = survey.nonFinite == 0
                                   ? std::string()
                                   : std::to_string(survey.nonFinite) + " of its " +
                                         std::to_string(survey.triangles) +
                                         " triangles lie beyond single precision (" +
                                         Number(3.4028235e38) + " mm)" + ScaleText(scale);
    const std::string remedy = scale.factor == 1.0f ? ""
                               : scale.given        ? ": pass a smaller --scale"
                                             : ": pass --scale to read the file in other units";
    if (!hasBox)
    {
        return survey.nonFinite == 0 ? "the model has no finite vertex to voxelise"
                                     : "the model has no finite vertex: " + beyond + remedy;
    }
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
