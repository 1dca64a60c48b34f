// A one-line progress bar on standard error, for the loading and voxel phases.
// It draws only when standard error is a terminal, so logs and pipes never
// see it; it redraws only when the shown percentage changes.
#pragma once

#include <cstdint>

class Progress
{
public:
    // Enabled when `allowed` and standard error is a terminal.
    explicit Progress(bool allowed);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress();

    bool IsEnabled() const { return _enabled; }

    void Begin(const char* label, std::uint64_t total);
    void Advance(std::uint64_t done);
    void SetFraction(double fraction);
    void End(); // erases the line

private:
    void Draw(double fraction);

    bool _enabled = false;
    bool _active = false;
    const char* _label = "";
    std::uint64_t _total = 0;
    std::uint64_t _done = 0;
    int _shownPercent = -1;
};
