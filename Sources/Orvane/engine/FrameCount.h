#pragma once

#include <QString>

// A count of frames as the user reads it: "<n> frames", plural for every count, 1 included. Shared by
// the application and the engine, whose chips the application shows as they come. Pure, any thread.
namespace FrameCount {
QString text(qint64 frames);
} // namespace FrameCount
