#pragma once

#include <QString>

#include <cstdint>

// The bounds every source read from a file must keep before anything is planned for it. A header is
// outside input: a rate of a million frames per second, or a frame lasting days, would plan millions
// of output frames. Each check throws CommandError with a one-line reason naming the file.
class SourceLimits
{
public:
    static constexpr int maxFps = 500;
    static constexpr int maxHours = 24;

    // `frames` pictures at rateNum/rateDen frames per second: a rate above maxFps, or a clip lasting
    // longer than maxHours, is refused. A rate that is not positive is left to the caller.
    static void checkTiming(const QString &name, int64_t frames, int64_t rateNum, int64_t rateDen);
};
