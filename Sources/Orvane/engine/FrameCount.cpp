#include "FrameCount.h"

namespace FrameCount {

QString text(qint64 frames)
{
    return frames == 1 ? QStringLiteral("1 frame") : QStringLiteral("%1 frames").arg(frames);
}

} // namespace FrameCount
