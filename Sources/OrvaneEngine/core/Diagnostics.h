#pragma once

#include <QString>

// The engine's standard error. Silent unless something fails (note) or ORVANE_TRACE is exactly "1"
// (trace). Standard output never carries anything but protocol lines.
namespace Diagnostics {
// Something went wrong that the protocol cannot report (a line without an id, a skipped file).
void note(const QString &text);
// Written only when tracing is switched on.
void trace(const QString &text);
bool tracing();
// Routes the FFmpeg libraries' own messages (warnings and worse) into the trace, so they stay off
// standard error unless tracing is on; failures reach the user through replies instead.
void captureFfmpegLog();
// Captures the libraries' messages as above and hands each (its context, level and format string, the
// message before its values are filled in) to `listener` first, on the thread that writes it. Up to
// four listeners for the process; one added again is not added twice.
using FfmpegListener = void (*)(void *context, int level, const char *format);
void listenToFfmpeg(FfmpegListener listener);
} // namespace Diagnostics
