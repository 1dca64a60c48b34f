// Tests of the 4x4 matrix: identity by default, column-major storage with the
// translation in m12..m14, `W *= M` applying the old W first, and Map's
// left-to-right sum, on values where a different order changes the bits.
#include "QEL4x4Matrix.h"

#include <gtest/gtest.h>

namespace
{
// Quarter turn about z, column-major: x goes to +y, y goes to -x.
QEL4x4Matrix QuarterTurnAboutZ()
{
    const float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return QEL4x4Matrix(m);
}

void ExpectMaps(const QEL4x4Matrix& matrix, QELMathPointf from, QELMathPointf to)
{
    const QELMathPointf mapped = matrix.Map(from.x, from.y, from.z);
    EXPECT_EQ(mapped.x, to.x);
    EXPECT_EQ(mapped.y, to.y);
    EXPECT_EQ(mapped.z, to.z);
}

TEST(QEL4x4Matrix, DefaultIsTheIdentity)
{
    const QEL4x4Matrix identity;
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(identity[i], (i % 5 == 0) ? 1.0f : 0.0f) << "coefficient " << i;
    }
    ExpectMaps(identity, {1.25f, -3.0f, 1e-30f}, {1.25f, -3.0f, 1e-30f});
}

TEST(QEL4x4Matrix, StoresColumnsWithTranslationLast)
{
    const QEL4x4Matrix t = QEL4x4Matrix::Translation(5.0f, 6.0f, 7.0f);
    EXPECT_EQ(t[12], 5.0f);
    EXPECT_EQ(t[13], 6.0f);
    EXPECT_EQ(t[14], 7.0f);
    ExpectMaps(t, {1.0f, 1.0f, 1.0f}, {6.0f, 7.0f, 8.0f});
    ExpectMaps(QuarterTurnAboutZ(), {1.0f, 2.0f, 3.0f}, {-2.0f, 1.0f, 3.0f});
}

TEST(QEL4x4Matrix, ProductAppliesTheOldMatrixFirst)
{
    const struct
    {
        const char* name;
        QEL4x4Matrix first;
        QEL4x4Matrix then;
        QELMathPointf from;
        QELMathPointf to;
    } cases[] = {
        // Translate to (1, 0, 0), then turn: ends on +y. The other order
        // would leave (1, 0, 0).
        {"translation then rotation",
         QEL4x4Matrix::Translation(1, 0, 0),
         QuarterTurnAboutZ(),
         {0, 0, 0},
         {0, 1, 0}},
        // Turn (1, 0, 0) onto +y, then translate: (1, 1, 0). The other
        // order would give (0, 2, 0).
        {"rotation then translation",
         QuarterTurnAboutZ(),
         QEL4x4Matrix::Translation(1, 0, 0),
         {1, 0, 0},
         {1, 1, 0}},
        {"identity on the right",
         QEL4x4Matrix::Translation(0.1f, 0.2f, 0.3f),
         QEL4x4Matrix(),
         {1, 2, 3},
         {1.1f, 2.2f, 3.3f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QEL4x4Matrix w = c.first;
        w *= c.then;
        ExpectMaps(w, c.from, c.to);
        const QELMathPointf stepwise = c.first.Map(c.from.x, c.from.y, c.from.z);
        ExpectMaps(c.then, stepwise, c.to);
    }
}

TEST(QEL4x4Matrix, ProductOfAChainEqualsApplyingEachInTurn)
{
    // Dyadic values keep every product exact, so the two paths agree bit for bit.
    QEL4x4Matrix w = QEL4x4Matrix::Translation(0.5f, -2.0f, 8.0f);
    w *= QuarterTurnAboutZ();
    w *= QEL4x4Matrix::Translation(-1.0f, 0.25f, 0.0f);
    w *= QuarterTurnAboutZ();
    // (1, 1, 1) -> (1.5, -1, 9) -> (1, 1.5, 9) -> (0, 1.75, 9) -> (-1.75, 0, 9)
    ExpectMaps(w, {1.0f, 1.0f, 1.0f}, {-1.75f, 0.0f, 9.0f});
}

TEST(QEL4x4Matrix, MapSumsLeftToRight)
{
    // m0*x + m4*y cancels exactly before m8*z and m12 join; any other grouping
    // lets 1e8 swallow the 1 and gives 0.
    float m[16] = {1e8f, 0, 0, 0, -1e8f, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1};
    ExpectMaps(QEL4x4Matrix(m), {1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f});
    m[8] = 0.0f;
    m[12] = 1.0f;
    ExpectMaps(QEL4x4Matrix(m), {1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
}
} // namespace
