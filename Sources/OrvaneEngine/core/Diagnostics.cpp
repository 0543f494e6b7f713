/*
 * Writes the engine's diagnostic lines to standard error under one mutex, so that lines from
 * different threads never mix. It also installs a callback for FFmpeg's log that hands each
 * message, unformatted, to up to four registered listeners. When tracing is on, the callback then
 * formats warnings and worse into the trace.
 */
#include "Diagnostics.h"

extern "C" {
#include <libavutil/log.h>
}

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
std::mutex errorMutex;

void writeLine(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::lock_guard lock(errorMutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
} // namespace

bool Diagnostics::tracing()
{
    // Read from the environment once, on first call; a later change to ORVANE_TRACE is not seen.
    static const bool on = [] {
        const char *value = std::getenv("ORVANE_TRACE");
        return value && std::strcmp(value, "1") == 0;
    }();
    return on;
}

void Diagnostics::note(const QString &text)
{
    writeLine(QStringLiteral("orvane-bridge: ") + text);
}

void Diagnostics::trace(const QString &text)
{
    if (tracing())
        writeLine(QStringLiteral("TRACE engine: ") + text);
}

namespace {
std::array<std::atomic<Diagnostics::FfmpegListener>, 4> ffmpegListeners {};

void ffmpegLog(void *context, int level, const char *format, va_list arguments)
{
    for (const auto &slot : ffmpegListeners) {
        if (const Diagnostics::FfmpegListener listener = slot.load(std::memory_order_acquire))
            listener(context, level, format);
    }
    // FFmpeg levels grow with verbosity, so anything above AV_LOG_WARNING (info, debug) reaches
    // only the listeners.
    if (level > AV_LOG_WARNING || !Diagnostics::tracing())
        return;
    char line[1024];
    // Starting at 1 asks av_log_format_line2 to put the context's prefix in front of the message.
    int prefix = 1;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefix);
    Diagnostics::trace(QStringLiteral("ffmpeg: ") + QString::fromUtf8(line).trimmed());
}
} // namespace

void Diagnostics::captureFfmpegLog()
{
    av_log_set_callback(&ffmpegLog);
}

void Diagnostics::listenToFfmpeg(FfmpegListener listener)
{
    for (auto &slot : ffmpegListeners) {
        FfmpegListener empty = nullptr;
        // Stops at a slot that already holds this listener, or claims the first empty one; with
        // all four held by others the listener is dropped, yet the callback is still installed.
        if (slot.load(std::memory_order_acquire) == listener
            || slot.compare_exchange_strong(empty, listener, std::memory_order_acq_rel))
            break;
    }
    captureFfmpegLog();
}
