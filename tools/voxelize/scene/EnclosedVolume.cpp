// Sums in double: one triangle's term is small beside the total on a fine mesh.
#include "scene/EnclosedVolume.h"

#include "scene/TriangleCapture.h"

#include "QELRep.h"
#include "QELSupport.h"

namespace
{
// Drawing the scene sends its triangles through a TriangleCapture into this sink, which keeps one
// running total that is read after the draw.
class VolumeSum : public TriangleSink
{
public:
    void Triangle(const float v[9], const float /*normal*/[3]) override
    {
        const double a[3] = {v[0], v[1], v[2]};
        const double b[3] = {v[3], v[4], v[5]};
        const double c[3] = {v[6], v[7], v[8]};
        // The triple product a . (b x c) is six times the tetrahedron's signed volume: corners
        // (1,0,0), (0,1,0), (0,0,1) add 1, a volume of 1/6, and swapping two corners adds -1.
        _sixfold += a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) +
                    a[2] * (b[0] * c[1] - b[1] * c[0]);
    }

    double Volume() const { return _sixfold / 6.0; }

private:
    double _sixfold = 0.0;
};
} // namespace

bool EnclosedVolume(QELRep& scene, double& volume)
{
    VolumeSum sum;
    const QELSupport support(100, 100, nullptr);
    TriangleCapture capture(support, sum);
    scene.Draw(capture, 1);
    // Written even when the result is false, so the caller must check that before using it.
    volume = sum.Volume();
    return capture.GetNbLostPushes() == 0;
}
