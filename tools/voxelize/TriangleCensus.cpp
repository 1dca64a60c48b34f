// One extra walk of the scene: cheaper than the voxel pass by far, since each
// triangle is only mapped and tested, never inserted.
#include "TriangleCensus.h"

#include "QELRep.h"
#include "QELSupport.h"
#include "TriangleCapture.h"

#include <cmath>

namespace
{

class CountingSink : public TriangleSink
{
public:
    void Triangle(const float vertices[9], const float[3]) override
    {
        ++counts.drawn;
        for (int i = 0; i < 9; ++i)
        {
            if (!std::isfinite(vertices[i]))
            {
                ++counts.nonFinite;
                return;
            }
        }
    }

    TriangleCounts counts;
};

} // namespace

TriangleCounts CountSceneTriangles(QELRep& scene)
{
    const QELSupport support(100, 100, nullptr);
    CountingSink sink;
    TriangleCapture capture(support, sink);
    scene.Draw(capture, 1);
    return sink.counts;
}
