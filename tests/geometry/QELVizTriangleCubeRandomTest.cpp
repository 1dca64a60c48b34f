// Seeded random checks of the triangle and cube tests, two ways.
// On a dyadic lattice (multiples of 1/8, small range) every single-precision
// operation of the tests is exact, so they must agree with a slow reference: the
// separating-axis theorem in double, projecting all three vertices and all eight
// box corners on each of the thirteen axes. On arbitrary floats rounding decides
// the contact cases, so there the tests must agree with a plain transcription of
// the published formulas, probed at the exact float where its answer flips.
#include "QELVizTriangleCube.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace
{

// ---------------------------------------------------------------------------
// Exact reference for lattice inputs.

using Vec3 = std::array<double, 3>;

// The components must be the true cross product, since the reference takes its edge axes and
// triangle normal from here. Crossing the unit x axis with edge (0, 2, 3) gives (0, -3, 2), which
// is perpendicular to both.
Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double Dot(const Vec3& a, const Vec3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Answer of the exact reference. A separating axis clears both flags, so touching implies overlap
// and the two can be counted as distinct outcomes.
struct ReferenceResult
{
    bool overlap;
    bool touching; // overlap whose intervals only meet at an end on some axis
};

// Projects the triangle and the box on each candidate axis and reports a miss at the first axis
// whose intervals are disjoint. It works in world coordinates with all corners and vertices,
// sharing none of the shortcuts of the code under test, so a mistake in those shortcuts cannot
// hide in both.
ReferenceResult ReferenceBoxOverlap(const Vec3& centre, const Vec3& half,
                                    const std::array<Vec3, 3>& p)
{
    // Each of the three coordinate directions adds one face axis and three edge axes, making
    // twelve, and the triangle normal added after the loop is the thirteenth. The array size
    // depends on that count.
    std::array<Vec3, 13> axes{};
    int count = 0;
    for (int a = 0; a < 3; ++a)
    {
        Vec3 unit{0, 0, 0};
        unit[a] = 1;
        axes[count++] = unit;
        for (int i = 0; i < 3; ++i)
        {
            const Vec3& from = p[i];
            // The modulo closes the loop of edges: for i = 2 the edge runs from vertex 2 back to
            // vertex 0.
            const Vec3& to = p[(i + 1) % 3];
            axes[count++] = Cross(unit, {to[0] - from[0], to[1] - from[1], to[2] - from[2]});
        }
    }
    const Vec3 e0{p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const Vec3 e1{p[2][0] - p[1][0], p[2][1] - p[1][1], p[2][2] - p[1][2]};
    // Two edges are enough for the normal. Its length and sign do not matter, because triangle and
    // box are projected on the same unnormalised axis.
    axes[count++] = Cross(e0, e1);

    bool touching = false;
    for (const Vec3& axis : axes)
    {
        // On a zero axis everything projects to 0, so it could not separate anything, but its
        // equal interval ends would wrongly mark the sample as touching. The exact comparison with
        // 0 is sound because lattice inputs leave no rounding residue.
        if (axis[0] == 0 && axis[1] == 0 && axis[2] == 0)
        {
            continue; // a degenerate edge or a zero-area triangle
        }
        double triMin = Dot(axis, p[0]);
        double triMax = triMin;
        for (int k = 1; k < 3; ++k)
        {
            triMin = std::min(triMin, Dot(axis, p[k]));
            triMax = std::max(triMax, Dot(axis, p[k]));
        }
        double boxMin = 0;
        double boxMax = 0;
        // Bit a of corner picks the sign along axis a, so the values 0 to 7 visit all eight
        // corners. Corner 5, binary 101, is +x, -y, +z.
        for (int corner = 0; corner < 8; ++corner)
        {
            Vec3 q;
            for (int a = 0; a < 3; ++a)
            {
                q[a] = centre[a] + ((corner >> a) & 1 ? half[a] : -half[a]);
            }
            const double projection = Dot(axis, q);
            // Corner 0 seeds both ends of the interval. Keeping the initial 0 instead would
            // stretch the interval to the origin for a box that projects away from it.
            boxMin = corner == 0 ? projection : std::min(boxMin, projection);
            boxMax = corner == 0 ? projection : std::max(boxMax, projection);
        }
        // Strict comparisons keep the box closed: intervals that share just an end point do not
        // separate.
        if (triMax < boxMin || triMin > boxMax)
        {
            return {false, false};
        }
        // Contact on one axis is remembered while the loop goes on, because a later axis may still
        // separate the shapes and turn the answer into a miss.
        touching = touching || triMax == boxMin || triMin == boxMax;
    }
    return {true, touching};
}

// The cube is convex, so the triangle lies inside exactly when its three vertices do. Vertices on
// a face count as inside. One half size serves all axes, so this applies to cubes only.
bool ReferenceInside(const Vec3& centre, double half, const std::array<Vec3, 3>& p)
{
    for (const Vec3& vertex : p)
    {
        for (int a = 0; a < 3; ++a)
        {
            if (vertex[a] < centre[a] - half || vertex[a] > centre[a] + half)
            {
                return false;
            }
        }
    }
    return true;
}

// Lattice step and ranges: with vertices in [-12, 12], centres in [-6, 6] and
// halves in [0, 6] (in steps), every product and sum of the tests stays below
// 2^24 steps of its own scale, so single precision computes it exactly.
constexpr float kStep = 0.125f;

struct LatticeSample
{
    std::array<float, 3> centre;
    std::array<float, 3> half; // all three equal for a cube
    std::array<float, 9> triangle;
};

// Triangle shapes drawn on purpose, because random vertices rarely coincide or line up. The last
// three have zero area, so their normal is the zero vector and the other axes must decide.
enum class Shape
{
    General,
    TwoCoincident,
    AllCoincident,
    Collinear,
};

// Draws in whole lattice steps and scales to float only at the end, so the adjustments for each
// shape are exact integer arithmetic.
LatticeSample DrawLatticeSample(std::mt19937& rng, Shape shape, bool cube)
{
    std::uniform_int_distribution<int> vertexSteps(-12, 12);
    std::uniform_int_distribution<int> centreSteps(-6, 6);
    std::uniform_int_distribution<int> halfSteps(0, 6);
    LatticeSample s{};
    for (int a = 0; a < 3; ++a)
    {
        s.centre[a] = static_cast<float>(centreSteps(rng)) * kStep;
        s.half[a] = static_cast<float>(halfSteps(rng)) * kStep;
        // A cube still draws three half sizes and then overwrites the second and third with the
        // first, so both modes consume the same number of random values for the box.
        if (cube)
        {
            s.half[a] = s.half[0];
        }
    }
    int steps[9];
    for (int& v : steps)
    {
        v = vertexSteps(rng);
    }
    switch (shape)
    {
    case Shape::General:
        break;
    case Shape::TwoCoincident:
        std::copy(steps, steps + 3, steps + 6);
        break;
    case Shape::AllCoincident:
        std::copy(steps, steps + 3, steps + 3);
        std::copy(steps, steps + 3, steps + 6);
        break;
    case Shape::Collinear:
        // P2 = P0 + 2 (P1 - P0) would leave the range; take the midpoint of an
        // even-step segment instead, which stays on the lattice.
        for (int a = 0; a < 3; ++a)
        {
            // Integer division truncates toward zero, so P1 moves at most one step toward P0 and
            // stays in range. With coordinates 5 and -2 the difference -7 becomes -6, P1 becomes
            // -1, and the midpoint below is exactly 2.
            steps[3 + a] = steps[a] + 2 * ((steps[3 + a] - steps[a]) / 2);
            // The sum is even after the adjustment above, so this division drops nothing and P2
            // lies exactly on the segment.
            steps[6 + a] = (steps[a] + steps[3 + a]) / 2;
        }
        break;
    }
    for (int i = 0; i < 9; ++i)
    {
        s.triangle[i] = static_cast<float>(steps[i]) * kStep;
    }
    return s;
}

// The sample in double, for the reference.
struct WideSample
{
    Vec3 centre;
    Vec3 half;
    std::array<Vec3, 3> triangle;
};

// Float to double conversion is exact, so the reference sees the very values given to the code
// under test.
Vec3 Widen(const float* p)
{
    return {static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
}

WideSample Widen(const LatticeSample& s)
{
    return {Widen(s.centre.data()),
            Widen(s.half.data()),
            {Widen(&s.triangle[0]), Widen(&s.triangle[3]), Widen(&s.triangle[6])}};
}

// The first three orders are rotations and the last three reverse the winding, which flips the
// normal. Together they are all the permutations of three vertices, so each vertex takes each role
// in the edge tests.
constexpr int kVertexOrders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1},
                                     {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};

// Vertex k of the result is vertex order[k] of the input, with its three coordinates kept
// together. Order {1, 2, 0} puts the input's second vertex first.
std::array<float, 9> Reordered(const std::array<float, 9>& t, const int order[3])
{
    std::array<float, 9> out{};
    for (int k = 0; k < 3; ++k)
    {
        for (int a = 0; a < 3; ++a)
        {
            out[3 * k + a] = t[3 * order[k] + a];
        }
    }
    return out;
}

struct ShapeCase
{
    const char* name;
    Shape shape;
};

const ShapeCase kShapes[] = {
    {"General", Shape::General},
    {"TwoCoincident", Shape::TwoCoincident},
    {"AllCoincident", Shape::AllCoincident},
    {"Collinear", Shape::Collinear},
};

// Compares both cube tests with the reference for each shape. The reference runs once per sample,
// while the code under test must give that same answer for all six vertex orders.
TEST(TriangleCubeRandomTest, LatticeCubesMatchExactReference)
{
    // A fixed seed makes a failure repeatable. The generator carries on from one shape to the
    // next, so changing the trial count or the order of shapes changes the later samples.
    std::mt19937 rng(20241);
    for (const ShapeCase& c : kShapes)
    {
        SCOPED_TRACE(c.name);
        int hits = 0;
        int touches = 0;
        int misses = 0;
        for (int trial = 0; trial < 100000; ++trial)
        {
            const LatticeSample s = DrawLatticeSample(rng, c.shape, true);
            const QELMathPointf centre(s.centre[0], s.centre[1], s.centre[2]);
            const WideSample wide = Widen(s);
            const ReferenceResult expected =
                ReferenceBoxOverlap(wide.centre, wide.half, wide.triangle);
            const int expectedInside =
                ReferenceInside(wide.centre, wide.half[0], wide.triangle) ? 1 : 0;
            // Clear overlaps, contacts and misses are counted apart, so each sample lands in
            // exactly one of the three counters.
            hits += expected.overlap && !expected.touching ? 1 : 0;
            touches += expected.touching ? 1 : 0;
            misses += expected.overlap ? 0 : 1;

            for (const auto& order : kVertexOrders)
            {
                const std::array<float, 9> t = Reordered(s.triangle, order);
                const int overlap = TriangleCubeOverlap(centre, s.half[0], t[0], t[1], t[2], t[3],
                                                        t[4], t[5], t[6], t[7], t[8]);
                const int inside = TriangleInsideCube(centre, s.half[0], t[0], t[1], t[2], t[3],
                                                      t[4], t[5], t[6], t[7], t[8]);
                // ASSERT rather than EXPECT stops at the first disagreement, which keeps one fault
                // from printing hundreds of thousands of messages.
                ASSERT_EQ(overlap, expected.overlap ? 1 : 0)
                    << "overlap disagrees with the exact reference; trial " << trial
                    << (expected.touching ? " (contact case)" : "");
                ASSERT_EQ(inside, expectedInside) << "inside test wrong; trial " << trial;
            }
        }
        // The draw must exercise all three outcomes, or agreement proves little.
        EXPECT_GT(hits, 500) << "too few clear overlaps drawn";
        EXPECT_GT(touches, 500) << "too few contact-only cases drawn";
        EXPECT_GT(misses, 500) << "too few misses drawn";
    }
}

// Same comparison with three independent half sizes, which a mix-up of the axes in the radius
// terms would fail. There is no inside check here, since that test takes a single half size.
TEST(TriangleCubeRandomTest, LatticeBoxesMatchExactReference)
{
    std::mt19937 rng(977);
    for (const ShapeCase& c : kShapes)
    {
        SCOPED_TRACE(c.name);
        int touches = 0;
        for (int trial = 0; trial < 100000; ++trial)
        {
            const LatticeSample s = DrawLatticeSample(rng, c.shape, false);
            const WideSample wide = Widen(s);
            const ReferenceResult expected =
                ReferenceBoxOverlap(wide.centre, wide.half, wide.triangle);
            touches += expected.touching ? 1 : 0;
            for (const auto& order : kVertexOrders)
            {
                const std::array<float, 9> t = Reordered(s.triangle, order);
                ASSERT_EQ(TriangleBoxOverlap(s.centre.data(), s.half.data(), t.data()),
                          expected.overlap ? 1 : 0)
                    << "box overlap disagrees with the exact reference; trial " << trial
                    << (expected.touching ? " (contact case)" : "");
            }
        }
        EXPECT_GT(touches, 500) << "too few contact-only cases drawn";
    }
}

// ---------------------------------------------------------------------------
// Transcription of the published formulas, one line per formula, for inputs
// where rounding matters.

int TranscribedPlaneBoxOverlap(const float n[3], float d, const float h[3])
{
    float vmin[3];
    float vmax[3];
    for (int q = 0; q < 3; ++q)
    {
        // A zero component falls to the else branch, where either corner would do because its
        // product is zero.
        if (n[q] > 0.0f)
        {
            vmin[q] = -h[q];
            vmax[q] = h[q];
        }
        else
        {
            vmin[q] = h[q];
            vmax[q] = -h[q];
        }
    }
    // Even the corner lying least along n is strictly on the positive side, so the whole box is.
    // Terms are added left to right with d last; another grouping could round differently and
    // break the comparison with the code under test.
    if (n[0] * vmin[0] + n[1] * vmin[1] + n[2] * vmin[2] + d > 0.0f)
    {
        return 0;
    }
    // The far corner on the plane counts as overlap. A zero normal with d = 0 also passes here,
    // which leaves zero-area triangles to the other twelve axes.
    if (n[0] * vmax[0] + n[1] * vmax[1] + n[2] * vmax[2] + d >= 0.0f)
    {
        return 1;
    }
    return 0;
}

struct V3
{
    float x, y, z;
};

// The box projects to [-r, r] because it is centred at the origin. Only strict inequality
// separates, so a projection equal to r is contact.
bool Separated(float pa, float pb, float r)
{
    const float mn = std::min(pa, pb);
    const float mx = std::max(pa, pb);
    return mn > r || mx < -r;
}

// Tests the axis x cross e. An edge's two ends project to the same point on an axis perpendicular
// to it, so one end and the opposite vertex span the whole triangle. The projection is negated
// against the true cross product, which is harmless as the box interval is symmetric.
bool XFamily(const V3& e, const V3& a, const V3& b, const float h[3])
{
    const float r = std::fabs(e.z) * h[1] + std::fabs(e.y) * h[2];
    return Separated(e.z * a.y - e.y * a.z, e.z * b.y - e.y * b.z, r);
}

bool YFamily(const V3& e, const V3& a, const V3& b, const float h[3])
{
    const float r = std::fabs(e.z) * h[0] + std::fabs(e.x) * h[2];
    return Separated(e.x * a.z - e.z * a.x, e.x * b.z - e.z * b.x, r);
}

// For e = (-2.25, 2.25, 0) and unit extents r is 4.5. The vertices (0, 2.25, 0) and (5, 5, -10)
// project to 5.0625 and 22.5, both above r, so this axis separates them.
bool ZFamily(const V3& e, const V3& a, const V3& b, const float h[3])
{
    const float r = std::fabs(e.y) * h[0] + std::fabs(e.x) * h[1];
    return Separated(e.y * a.x - e.x * a.y, e.y * b.x - e.x * b.y, r);
}

// Moves the triangle so that the box is centred at the origin, then tries the nine edge axes, the
// three face axes and the plane. The first two stages can only reject; the plane test gives the
// final answer.
int TranscribedTriangleBoxOverlap(const float c[3], const float h[3], const float t[9])
{
    const V3 v0{t[0] - c[0], t[1] - c[1], t[2] - c[2]};
    const V3 v1{t[3] - c[0], t[4] - c[1], t[5] - c[2]};
    const V3 v2{t[6] - c[0], t[7] - c[1], t[8] - c[2]};
    const V3 e0{v1.x - v0.x, v1.y - v0.y, v1.z - v0.z};
    const V3 e1{v2.x - v1.x, v2.y - v1.y, v2.z - v1.z};
    const V3 e2{v0.x - v2.x, v0.y - v2.y, v0.z - v2.z};

    // Each call takes the vertex opposite the edge and one of its ends. Both ends are equal in
    // exact arithmetic but may round differently, so which end goes with which axis is part of the
    // formula: e0 uses v0 for x and y but v1 for z.
    if (XFamily(e0, v0, v2, h) || YFamily(e0, v0, v2, h) || ZFamily(e0, v1, v2, h) ||
        XFamily(e1, v0, v2, h) || YFamily(e1, v0, v2, h) || ZFamily(e1, v0, v1, h) ||
        XFamily(e2, v0, v1, h) || YFamily(e2, v0, v1, h) || ZFamily(e2, v1, v2, h))
    {
        return 0;
    }

    if (std::min({v0.x, v1.x, v2.x}) > h[0] || std::max({v0.x, v1.x, v2.x}) < -h[0] ||
        std::min({v0.y, v1.y, v2.y}) > h[1] || std::max({v0.y, v1.y, v2.y}) < -h[1] ||
        std::min({v0.z, v1.z, v2.z}) > h[2] || std::max({v0.z, v1.z, v2.z}) < -h[2])
    {
        return 0;
    }

    const float n[3] = {e0.y * e1.z - e0.z * e1.y, e0.z * e1.x - e0.x * e1.z,
                        e0.x * e1.y - e0.y * e1.x};
    // Puts v0 on the plane. The offset is in box-centred coordinates, as the plane test expects.
    const float d = -(n[0] * v0.x + n[1] * v0.y + n[2] * v0.z);
    return TranscribedPlaneBoxOverlap(n, d, h);
}

// Compares world coordinates with rounded face positions. Subtracting the centre from the vertex
// first would round elsewhere and could flip answers right at a face.
int TranscribedTriangleInsideCube(const float c[3], float half, const float t[9])
{
    for (int a = 0; a < 3; ++a)
    {
        const float lo = c[a] - half;
        const float hi = c[a] + half;
        for (int k = 0; k < 3; ++k)
        {
            if (t[3 * k + a] < lo || t[3 * k + a] > hi)
            {
                return 0;
            }
        }
    }
    return 1;
}

// A random box and a triangle around it, slid along a random direction; the
// slide parameter is bisected down to the two adjacent floats where the
// transcription's answer flips, so those probes sit exactly on the rounding.
struct Probe
{
    std::array<float, 3> centre;
    std::array<float, 3> half;
    std::array<float, 9> start;
    std::array<float, 3> direction;

    // Shifts all three vertices by the same vector. Each coordinate rounds on its own, so the
    // triangle's shape may change by tiny amounts, but both implementations receive the same
    // rounded array.
    std::array<float, 9> At(float slide) const
    {
        std::array<float, 9> t{};
        for (int i = 0; i < 9; ++i)
        {
            t[i] = start[i] + slide * direction[i % 3];
        }
        return t;
    }
};

Probe DrawProbe(std::mt19937& rng, bool cube)
{
    std::uniform_real_distribution<float> position(-100.0f, 100.0f);
    std::uniform_real_distribution<float> extent(0.01f, 10.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    Probe p{};
    for (int a = 0; a < 3; ++a)
    {
        p.centre[a] = position(rng);
        // For a cube the conditional skips the draw for the second and third axes, so cube and box
        // probes consume different numbers of random values.
        p.half[a] = cube && a > 0 ? p.half[0] : extent(rng);
        p.direction[a] = unit(rng);
    }
    // Spread the vertices over a few box sizes so that every axis family can
    // be the one that separates last.
    const float spread = 3.0f * std::max({p.half[0], p.half[1], p.half[2]});
    for (int i = 0; i < 9; ++i)
    {
        p.start[i] = p.centre[i % 3] + spread * unit(rng);
    }
    return p;
}

// Checks the implementation along the whole bisection path and at its end, where the answer hinges
// on the last bit. It must return void because ASSERT_EQ leaves by a plain return; that ends this
// helper only, and the calling test goes on.
template <typename Implementation, typename Transcription>
void ProbeFlipPoints(std::mt19937& rng, bool cube, Implementation implementation,
                     Transcription transcription, int trials, int& flipsFound)
{
    for (int trial = 0; trial < trials; ++trial)
    {
        const Probe p = DrawProbe(rng, cube);
        float near = 0.0f;
        // Far enough to carry a triangle clear of the box for nearly any direction drawn; a half
        // size of 10 gives 2000.
        float far = 100.0f * std::max({p.half[0], p.half[1], p.half[2]}) + 1000.0f;
        const int nearAnswer = transcription(p, p.At(near));
        // Equal answers at both ends give the bisection no flip to close in on, so the trial is
        // dropped and not counted.
        if (nearAnswer == transcription(p, p.At(far)))
        {
            continue;
        }
        ++flipsFound;
        for (;;)
        {
            // Throughout the loop near gives nearAnswer and far gives the other answer, so a flip
            // lies between them. That holds even if the answer changes several times along the
            // slide; the search then settles on one of those flips.
            const float mid = near + (far - near) * 0.5f;
            // The midpoint rounds to an end only once no float lies between them, so this test
            // both ends the loop and proves the two are neighbours.
            if (mid == near || mid == far)
            {
                break;
            }
            const std::array<float, 9> t = p.At(mid);
            const int answer = transcription(p, t);
            ASSERT_EQ(implementation(p, t), answer) << "trial " << trial << " slide " << mid;
            (answer == nearAnswer ? near : far) = mid;
        }
        // The starting ends were put to the transcription alone, so if one of them never moved,
        // this is its first check against the implementation.
        for (const float slide : {near, far})
        {
            const std::array<float, 9> t = p.At(slide);
            ASSERT_EQ(implementation(p, t), transcription(p, t))
                << "at the flip point, trial " << trial << " slide " << slide;
        }
    }
}

TEST(TriangleCubeRandomTest, FloatResultsEqualTranscribedFormulasAtFlipPoints)
{
    std::mt19937 rng(31337);
    int flips = 0;
    ProbeFlipPoints(
        rng, false,
        [](const Probe& p, const std::array<float, 9>& t)
        { return TriangleBoxOverlap(p.centre.data(), p.half.data(), t.data()); },
        [](const Probe& p, const std::array<float, 9>& t)
        { return TranscribedTriangleBoxOverlap(p.centre.data(), p.half.data(), t.data()); },
        20000, flips);
    // The cube form is held to the general box transcription with three equal extents, so any
    // shortcut it takes for cubes must still round the same way.
    ProbeFlipPoints(
        rng, true,
        [](const Probe& p, const std::array<float, 9>& t)
        {
            const QELMathPointf c(p.centre[0], p.centre[1], p.centre[2]);
            return TriangleCubeOverlap(c, p.half[0], t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7],
                                       t[8]);
        },
        [](const Probe& p, const std::array<float, 9>& t)
        { return TranscribedTriangleBoxOverlap(p.centre.data(), p.half.data(), t.data()); },
        20000, flips);
    ProbeFlipPoints(
        rng, true,
        [](const Probe& p, const std::array<float, 9>& t)
        {
            const QELMathPointf c(p.centre[0], p.centre[1], p.centre[2]);
            return TriangleInsideCube(c, p.half[0], t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7],
                                      t[8]);
        },
        [](const Probe& p, const std::array<float, 9>& t)
        { return TranscribedTriangleInsideCube(p.centre.data(), p.half[0], t.data()); },
        20000, flips);
    EXPECT_GT(flips, 10000) << "too few probes crossed a boundary";
}

// The plane offset is set to cancel a corner's dot product exactly and then
// nudged by a few ulps, so the sign of the sum is decided by rounding.
TEST(TriangleCubeRandomTest, PlaneTestEqualsTranscribedFormulasNearCorners)
{
    std::mt19937 rng(4242);
    std::uniform_real_distribution<float> component(-10.0f, 10.0f);
    std::uniform_real_distribution<float> extent(0.0f, 10.0f);
    std::uniform_int_distribution<int> nudge(-4, 4);
    std::uniform_int_distribution<int> pick(0, 3);
    int accepted = 0;
    int rejected = 0;
    for (int trial = 0; trial < 100000; ++trial)
    {
        float n[3];
        float h[3];
        for (int q = 0; q < 3; ++q)
        {
            // Some zero components, to reach the n_q = 0 corner choice.
            n[q] = pick(rng) == 0 ? 0.0f : component(rng);
            h[q] = extent(rng);
        }
        // The sign chooses which extreme corner the plane goes through: 1 makes the far corner sum
        // to zero, -1 the near one.
        const float sign = pick(rng) < 2 ? 1.0f : -1.0f;
        // With n = (2, 0, -1), h = (1, 5, 3) and sign 1 this gives d = -5, and the far corner sums
        // to exactly 0, which is accepted. One ulp lower is rejected. Products are summed in the
        // same order as in the plane test, or they would not cancel.
        float d =
            -(std::fabs(n[0]) * h[0] + std::fabs(n[1]) * h[1] + std::fabs(n[2]) * h[2]) * sign;
        // Walks d by |step| neighbouring floats, upward for a positive step and downward for a
        // negative one. A step of 0 keeps the exact contact.
        for (int step = nudge(rng); step != 0; step += step > 0 ? -1 : 1)
        {
            d = std::nextafter(d, step > 0 ? INFINITY : -INFINITY);
        }
        const int expected = TranscribedPlaneBoxOverlap(n, d, h);
        (expected != 0 ? accepted : rejected) += 1;
        ASSERT_EQ(PlaneBoxOverlap(n, d, h), expected)
            << "trial " << trial << " n=(" << n[0] << ", " << n[1] << ", " << n[2] << ") d=" << d;
    }
    // Both outcomes must be common, otherwise a plane test with a constant answer could come close
    // to passing.
    EXPECT_GT(accepted, 10000);
    EXPECT_GT(rejected, 10000);
}

} // namespace
