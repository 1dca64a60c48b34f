// The texel a cell takes: the texture coordinates at the point of the triangle nearest the
// cell's centre, each wrapped as the material says, v = 0 on the image's bottom row.
#include "pass/CellSample.h"

#include <gtest/gtest.h>

namespace
{

// 4 x 2 texels numbered by column and row from the top: 0x10 * row + column.
TextureImage Numbered()
{
    TextureImage image;
    image.width = 4;
    image.height = 2;
    for (std::uint32_t y = 0; y < 2; ++y)
    {
        for (std::uint32_t x = 0; x < 4; ++x)
        {
            image.rgba.push_back(0x10 * y + x);
        }
    }
    return image;
}

const float kTriangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};

TEST(CellSample, WrapsEachCoordinateAndCountsRowsFromTheBottom)
{
    struct Case
    {
        float u, v;
        TextureWrap wrap;
        std::uint32_t texel;
    };
    const TextureWrap R = TextureWrap::kRepeat, C = TextureWrap::kClamp, M = TextureWrap::kMirror;
    const Case cases[] = {
        {0.1f, 0.1f, R, 0x10}, {0.3f, 0.6f, R, 0x01},   {0.99f, 0.99f, R, 0x03},
        {1.0f, 1.0f, R, 0x10}, {1.3f, -0.4f, R, 0x01},  {-0.1f, 0.1f, R, 0x13},
        {1.3f, 1.6f, C, 0x03}, {-2.0f, -0.1f, C, 0x10}, {1.0f, 1.0f, C, 0x03},
        {1.3f, 0.1f, M, 0x12}, {-0.1f, 0.1f, M, 0x10},  {2.1f, 1.6f, M, 0x10},
    };
    const TextureImage image = Numbered();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "u " << c.u << " v " << c.v << " wrap " << static_cast<int>(c.wrap));
        const float uvs[6] = {c.u, c.v, c.u, c.v, c.u, c.v};
        const TextureWrap wrap[2] = {c.wrap, c.wrap};
        // Nearest the first corner, whose weight is exactly 1: the coordinates as given.
        EXPECT_EQ(TextureColor(kTriangle, uvs, image, wrap, QELMathPointf(-0.5f, -0.5f, 0.0f)),
                  c.texel);
    }
}

// Above the face the nearest point is straight below; past an edge it is on the edge.
TEST(CellSample, CoordinatesComeFromTheNearestPointOfTheTriangle)
{
    const float uvs[6] = {0, 0, 1, 0, 0, 1};
    const TextureWrap wrap[2] = {TextureWrap::kClamp, TextureWrap::kClamp};
    const TextureImage image = Numbered();
    EXPECT_EQ(TextureColor(kTriangle, uvs, image, wrap, QELMathPointf(0.6f, 0.1f, 5.0f)), 0x12u);
    EXPECT_EQ(TextureColor(kTriangle, uvs, image, wrap, QELMathPointf(0.1f, 0.6f, -2.0f)), 0x00u);
    EXPECT_EQ(TextureColor(kTriangle, uvs, image, wrap, QELMathPointf(0.9f, 0.7f, 0.0f)), 0x12u)
        << "past the long edge: its point (0.6, 0.4)";
}

} // namespace
