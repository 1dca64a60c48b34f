// Tests of octant placement and normal packing against values worked out by
// hand from the fixed rules (octant bit 0 +x, bit 1 +y, bit 2 +z; octahedral
// packing with int8 x in the low byte), plus a seeded round trip that bounds
// the quantisation error and an exhaustive pass over every 16-bit code.
#include "QELVizVoxelGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
// ---- Octant placement ------------------------------------------------------

TEST(ComputeChildPosition, PlacesEachOctantByItsBits)
{
    const struct
    {
        int octant;
        float x, y, z;
    } cases[] = {
        {0, -1.0f, 0.0f, 1.0f}, {1, 3.0f, 0.0f, 1.0f},  {2, -1.0f, 4.0f, 1.0f},
        {3, 3.0f, 4.0f, 1.0f},  {4, -1.0f, 0.0f, 5.0f}, {5, 3.0f, 0.0f, 5.0f},
        {6, -1.0f, 4.0f, 5.0f}, {7, 3.0f, 4.0f, 5.0f},
    };
    const QELMathPointf center(1.0f, 2.0f, 3.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE("octant " + std::to_string(c.octant));
        QELMathPointf child;
        float childHalf = 0.0f;
        ComputeChildPosition(c.octant, center, 4.0f, child, childHalf);
        EXPECT_EQ(childHalf, 2.0f);
        EXPECT_EQ(child.x, c.x) << "bit 0 selects +x";
        EXPECT_EQ(child.y, c.y) << "bit 1 selects +y";
        EXPECT_EQ(child.z, c.z) << "bit 2 selects +z";
    }
}

// ---- Normal packing --------------------------------------------------------

TEST(QELVizCompressNormal, PacksAxesAndDiagonalsAsWorkedByHand)
{
    const float third = 1.0f / std::sqrt(3.0f);
    const struct
    {
        const char* name;
        float x, y, z;
        unsigned short packed;
    } cases[] = {
        // Upper half: q = round(127 * v / (|x| + |y| + |z|)).
        {"+z", 0.0f, 0.0f, 1.0f, 0x0000},
        {"+x", 1.0f, 0.0f, 0.0f, 0x007F},
        {"-x", -1.0f, 0.0f, 0.0f, 0x0081},
        {"+y", 0.0f, 1.0f, 0.0f, 0x7F00},
        {"-y", 0.0f, -1.0f, 0.0f, 0x8100},
        {"diagonal +++", third, third, third, 0x2A2A},   // 127 / 3 = 42.3
        {"diagonal --+", -third, -third, third, 0xD6D6}, // -42
        {"in the xy plane", 0.6f, 0.8f, 0.0f, 0x4936},   // 54.4 and 72.6
        {"x on the -0 side", 1.0f, 0.0f, -0.0f, 0x007F}, // -0 is not below zero
        // Lower half folds: (1 - |py|) sgn(px), (1 - |px|) sgn(py).
        {"-z, the folded corner", 0.0f, 0.0f, -1.0f, 0x7F7F},
        {"diagonal ++-", third, third, -third, 0x5555},   // 127 * 2/3 = 84.7
        {"diagonal ---", -third, -third, -third, 0xABAB}, // -85
        {"diagonal +--", third, -third, -third, 0xAB55},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QELVizCompressNormal(c.x, c.y, c.z), c.packed);
    }
}

TEST(QELVizCompressNormal, PacksDirectionlessNormalsAsPlusZ)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* name;
        float x, y, z;
    } cases[] = {
        {"zero", 0.0f, 0.0f, 0.0f},      {"negative zero", -0.0f, -0.0f, -0.0f},
        {"NaN in x", nan, 0.0f, 1.0f},   {"NaN in z", 0.0f, 0.0f, nan},
        {"all NaN", nan, nan, nan},      {"+inf", inf, 0.0f, 0.0f},
        {"-inf in z", 0.0f, 0.0f, -inf}, {"inf and NaN", inf, nan, -inf},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QELVizCompressNormal(c.x, c.y, c.z), QELVizCompressNormal(0.0f, 0.0f, 1.0f));
    }
}

TEST(QELVizCompressNormal, IgnoresLengthOfTheInput)
{
    const float third = 1.0f / std::sqrt(3.0f);
    EXPECT_EQ(QELVizCompressNormal(2.0f, 2.0f, -2.0f), QELVizCompressNormal(third, third, -third));
    EXPECT_EQ(QELVizCompressNormal(0.0f, 1e-30f, 0.0f), 0x7F00) << "tiny is not directionless";
}

// ---- Decoding --------------------------------------------------------------

// atan2 of the cross and dot products stays accurate for tiny angles.
float Angle(const QELMathPointf& a, float x, float y, float z)
{
    const float cx = a.y * z - a.z * y;
    const float cy = a.z * x - a.x * z;
    const float cz = a.x * y - a.y * x;
    const float cross = std::sqrt(cx * cx + cy * cy + cz * cz);
    return std::atan2(cross, a.x * x + a.y * y + a.z * z);
}

TEST(QELVizDecompressNormal, InvertsTheAxesExactly)
{
    const struct
    {
        unsigned short packed;
        float x, y, z;
    } cases[] = {
        {0x0000, 0.0f, 0.0f, 1.0f},  {0x7F7F, 0.0f, 0.0f, -1.0f}, {0x007F, 1.0f, 0.0f, 0.0f},
        {0x0081, -1.0f, 0.0f, 0.0f}, {0x7F00, 0.0f, 1.0f, 0.0f},  {0x8100, 0.0f, -1.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "code 0x" << std::hex << c.packed);
        const QELMathPointf n = QELVizDecompressNormal(c.packed);
        EXPECT_EQ(n.x, c.x);
        EXPECT_EQ(n.y, c.y);
        EXPECT_EQ(n.z, c.z);
    }
}

TEST(QELVizDecompressNormal, RoundTripStaysWithinQuantisationError)
{
    // Half a step of 1/127 per octahedral coordinate, stretched most near the
    // folded edges: the worst case of this packing is just under one degree
    // (0.955 degrees over 2e7 samples).
    const float maxAngle = 0.0175f;
    std::mt19937 random(20261222u);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    float worst = 0.0f;
    for (int i = 0; i < 200000; ++i)
    {
        const float x = gauss(random);
        const float y = gauss(random);
        const float z = gauss(random);
        const float length = std::sqrt(x * x + y * y + z * z);
        if (!(length > 1e-3f))
        {
            continue;
        }
        const QELMathPointf n = QELVizDecompressNormal(QELVizCompressNormal(x, y, z));
        const float angle = Angle(n, x / length, y / length, z / length);
        worst = std::max(worst, angle);
        ASSERT_LE(angle, maxAngle) << "normal (" << x << ", " << y << ", " << z << ")";
    }
    EXPECT_GT(worst, 0.001f) << "the sample should reach the quantisation error";
}

TEST(QELVizDecompressNormal, GivesAUnitVectorForEveryCode)
{
    for (unsigned int code = 0; code <= 0xFFFFu; ++code)
    {
        const QELMathPointf n = QELVizDecompressNormal(static_cast<unsigned short>(code));
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        ASSERT_TRUE(std::isfinite(length)) << "code " << code;
        ASSERT_NEAR(length, 1.0f, 1e-6f) << "code " << code;
    }
}
} // namespace
