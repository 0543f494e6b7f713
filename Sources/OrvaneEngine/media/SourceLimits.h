#pragma once

#include <QString>

#include <cstdint>

// The bounds every source read from a file must keep before anything is planned or allocated for it.
// A header is outside input: a rate of a million frames per second, or a frame lasting days, would
// plan millions of output frames; a picture of 30000×30000 would ask for gigabytes per frame. The
// largest picture is the largest any output can use (a MOV keeps its source's size) and stays within
// what the picture scaler takes. Each check throws CommandError with a one-line reason naming the file.
class SourceLimits
{
public:
    static constexpr int maxSide = 16384;
    static constexpr int maxSquare = 8192; // the most pixels: maxSquare × maxSquare
    static constexpr int64_t maxPixels = int64_t(maxSquare) * maxSquare;
    static constexpr int maxFps = 500;
    static constexpr int maxHours = 24;

    static void checkPicture(const QString &name, int width, int height);
    // `frames` pictures at rateNum/rateDen frames per second: a rate above maxFps, or a clip lasting
    // longer than maxHours, is refused. A rate that is not positive is left to the caller.
    static void checkTiming(const QString &name, int64_t frames, int64_t rateNum, int64_t rateDen);
};
