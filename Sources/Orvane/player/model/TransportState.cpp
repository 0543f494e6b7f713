/*
 * Formatting helpers and the slider range for the transport bar.
 */
#include "TransportState.h"

#include <algorithm>
#include <cmath>

QString TransportState::rateTitle(double rate)
{
    const bool whole = rate == std::round(rate);
    return QString::asprintf(whole ? "%.0f" : "%.3f", rate) + QStringLiteral("fps");
}

QString TransportState::counter() const
{
    return QStringLiteral("frame %1 of %2").arg(index + 1).arg(frames);
}

double TransportState::sliderMaximum() const
{
    // Zero or one frame still gives a range of 1; 100 frames give 99.
    return std::max(1.0, double(frames - 1));
}
