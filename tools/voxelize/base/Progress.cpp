// The bar is written with a carriage return and erased with the ANSI "erase
// line" sequence, which every terminal emulator in use understands.
#include "base/Progress.h"

#include <cstdio>
#include <unistd.h>

Progress::Progress(bool allowed) : _enabled(allowed && ::isatty(STDERR_FILENO) == 1) {}

Progress::~Progress()
{
    // Erases a bar still showing when the object goes out of scope, also when an exception unwinds
    // past it.
    End();
}

void Progress::Begin(const char* label, std::uint64_t total)
{
    End();
    // Only the pointer is kept, so the text must outlive the phase.
    _label = label;
    _total = total;
    _done = 0;
    // No percentage equals -1, so the first Draw is not skipped as unchanged.
    _shownPercent = -1;
    _active = _enabled;
    Draw(0.0);
}

void Progress::Advance(std::uint64_t done)
{
    _done += done;
    // A phase with nothing to do shows a full bar instead of dividing by zero.
    Draw(_total == 0 ? 1.0 : static_cast<double>(_done) / static_cast<double>(_total));
}

void Progress::SetFraction(double fraction)
{
    Draw(fraction);
}

void Progress::End()
{
    if (!_active)
    {
        return;
    }
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    _active = false;
}

void Progress::Draw(double fraction)
{
    if (!_active)
    {
        return;
    }
    // Clamping keeps an overshooting Advance within the bar.
    fraction = fraction < 0.0 ? 0.0 : (fraction > 1.0 ? 1.0 : fraction);
    // Truncation holds back 100% until the end: 0.999 shows 99% and 29 of 30 marks.
    const int percent = static_cast<int>(fraction * 100.0);
    if (percent == _shownPercent)
    {
        return;
    }
    _shownPercent = percent;
    constexpr int kWidth = 30;
    char bar[kWidth + 1];
    const int filled = static_cast<int>(fraction * kWidth);
    for (int i = 0; i < kWidth; ++i)
    {
        bar[i] = i < filled ? '#' : '.';
    }
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r%-10s [%s] %3d%%", _label, bar, percent);
    std::fflush(stderr);
}
