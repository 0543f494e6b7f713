#include "Timecode.h"

#include <algorithm>
#include <cmath>

namespace Timecode {

QString text(qint64 frames, double fps)
{
    // Rates past any real one (or not numbers at all) count as 25 rather than overflow the rounding.
    const qint64 base = std::isfinite(fps) && fps >= 1 && fps <= 1e6 ? qint64(std::llround(fps)) : 25;
    frames = std::max<qint64>(0, frames);
    const qint64 seconds = frames / base;
    return QStringLiteral("%1:%2:%3:%4")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(frames % base, 2, 10, QLatin1Char('0'));
}

} // namespace Timecode
