/*
 * Formats a frame count as "<n> frames", with no singular form.
 */
#include "FrameCount.h"

namespace FrameCount {

QString text(qint64 frames)
{
    return QStringLiteral("%1 frames").arg(frames);
}

} // namespace FrameCount
