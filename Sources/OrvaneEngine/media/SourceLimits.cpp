/*
 * Checks a source's size and timing against the bounds in SourceLimits and throws CommandError
 * with a reason that names the file.
 */
#include "SourceLimits.h"

#include <QRegularExpression>

#include "core/CommandError.h"

namespace {
// "25", "29.97", or "1/1000000" for rates too small to read as decimals.
QString rateText(int64_t rateNum, int64_t rateDen)
{
    const double fps = double(rateNum) / double(rateDen);
    if (fps < 0.01)
        return QStringLiteral("%1/%2").arg(rateNum).arg(rateDen);
    // Written to three decimals, then trailing zeros and a bare dot are dropped: 30000/1001 gives
    // "29.970" and then "29.97", and 25 gives "25".
    return QString::number(fps, 'f', 3).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}
} // namespace

void SourceLimits::checkPicture(const QString &name, int width, int height)
{
    // The product is taken in 64 bits. 16384×8192 keeps each side within bounds, but its 134217728
    // pixels pass maxPixels.
    if (width > maxSide || height > maxSide || int64_t(width) * height > maxPixels)
        throw CommandError(QStringLiteral("%1 is %2×%3 pixels; this engine takes pictures of up to %4 pixels "
                                          "on a side and %5×%5 in all.")
                               .arg(name)
                               .arg(width)
                               .arg(height)
                               .arg(maxSide)
                               .arg(maxSquare));
}

void SourceLimits::checkTiming(const QString &name, int64_t frames, int64_t rateNum, int64_t rateDen)
{
    if (rateNum <= 0 || rateDen <= 0)
        return;
    // Compared in integers, without dividing: a rate of 1000000/1 is above 500 × 1, so it is
    // refused.
    if (rateNum > int64_t(maxFps) * rateDen)
        throw CommandError(QStringLiteral("%1 claims %2 frames per second; this engine reads clips of up "
                                          "to %3 frames per second.")
                               .arg(name)
                               .arg(rateText(rateNum, rateDen))
                               .arg(maxFps));
    // Long double keeps a huge frame count from overflowing. At 25/1, 2160000 frames last exactly
    // 24 hours and pass; one more frame is refused.
    const long double seconds = static_cast<long double>(frames) * rateDen / rateNum;
    if (seconds > static_cast<long double>(maxHours) * 3600)
        throw CommandError(QStringLiteral("%1 claims %2 frames at %3 frames per second, %4 hours; this "
                                          "engine reads clips of up to %5 hours.")
                               .arg(name)
                               .arg(frames)
                               .arg(rateText(rateNum, rateDen))
                               .arg(double(seconds / 3600), 0, 'f', 0)
                               .arg(maxHours));
}
