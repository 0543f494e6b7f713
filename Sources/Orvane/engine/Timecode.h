#pragma once

#include <QString>

// Timecode text "HH:MM:SS:FF" of a frame count at a rate, counted in whole frames per second (a
// fractional rate is rounded; an unusable rate counts as 25). Pure, any thread.
namespace Timecode {
QString text(qint64 frames, double fps);
} // namespace Timecode
