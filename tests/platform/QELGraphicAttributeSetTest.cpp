// Tests of the graphic attribute set: the default words, and the colour
// index living in the low byte of word 0, where readers of a streamed
// representation find it, without disturbing the style flags.
#include "QELGraphicAttributeSet.h"

#include <gtest/gtest.h>

namespace
{
TEST(QELGraphicAttributeSet, DefaultsToTheHostWords)
{
    const QELGraphicAttributeSet set;
    EXPECT_EQ(set.GetWord0(), 0xFD040400u);
    EXPECT_EQ(set.GetWord1(), 0x000000FFu);
    EXPECT_EQ(set.GetColor(), 0u);
}

TEST(QELGraphicAttributeSet, ColourTakesTheLowByteOfWordZeroOnly)
{
    const struct
    {
        const char* name;
        unsigned int color;
        std::uint32_t word0;
        unsigned int readBack;
    } cases[] = {
        {"first dominant colour", 249, 0xFD0404F9u, 249},
        {"zero", 0, 0xFD040400u, 0},
        {"largest index", 255, 0xFD0404FFu, 255},
        {"wrapped counter", 0xFFFFFFFFu, 0xFD0404FFu, 255},
        {"high bits ignored", 0x12345601u, 0xFD040401u, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QELGraphicAttributeSet set;
        set.SetColor(7);
        set.SetColor(c.color);
        EXPECT_EQ(set.GetWord0(), c.word0) << "the style flags must survive a colour change";
        EXPECT_EQ(set.GetWord1(), 0x000000FFu);
        EXPECT_EQ(set.GetColor(), c.readBack);
    }
}
} // namespace
