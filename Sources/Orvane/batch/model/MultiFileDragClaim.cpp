/*
 * Keeps the latest chip claim as one process-wide optional timestamp, which claim, unclaimed and
 * reset all share.
 */
#include "MultiFileDragClaim.h"

#include <QDateTime>

#include <optional>

namespace {

std::optional<qint64> &last()
{
    static std::optional<qint64> time;
    return time;
}

} // namespace

void MultiFileDragClaim::claim()
{
    last() = QDateTime::currentMSecsSinceEpoch();
}

bool MultiFileDragClaim::unclaimed()
{
    // No claim yet counts as unclaimed.
    return !last() || QDateTime::currentMSecsSinceEpoch() - *last() > window;
}

void MultiFileDragClaim::reset()
{
    last().reset();
}
