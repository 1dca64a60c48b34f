// The graphic attribute set: a copyable value of exactly two 32-bit words.
//
// Word 0 holds the style flags (bits 8..31) and the colour index (bits 0..7);
// word 1 holds an RGBA value. SetColor keeps only the low 8 bits of its
// argument, since the palette has 256 entries; GetColor reads them back.
#pragma once

#include <cstdint>

class QELGraphicAttributeSet
{
public:
    static constexpr std::uint32_t kDefaultWord0 = 0xFD040400u;
    static constexpr std::uint32_t kDefaultWord1 = 0x000000FFu;

    QELGraphicAttributeSet() = default;
    QELGraphicAttributeSet(std::uint32_t word0, std::uint32_t word1) : _word0(word0), _word1(word1)
    {
    }

    void SetColor(unsigned int color) { _word0 = (_word0 & 0xFFFFFF00u) | (color & 0xFFu); }
    unsigned int GetColor() const { return _word0 & 0xFFu; }

    std::uint32_t GetWord0() const { return _word0; }
    std::uint32_t GetWord1() const { return _word1; }
    void SetWord1(std::uint32_t word1) { _word1 = word1; }

    bool operator==(const QELGraphicAttributeSet& o) const
    {
        return _word0 == o._word0 && _word1 == o._word1;
    }
    bool operator!=(const QELGraphicAttributeSet& o) const { return !(*this == o); }

private:
    std::uint32_t _word0 = kDefaultWord0;
    std::uint32_t _word1 = kDefaultWord1;
};

static_assert(sizeof(QELGraphicAttributeSet) == 8, "the attribute set is two 32-bit words");
