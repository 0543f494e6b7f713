/*
 * Runs the player's path on one clip and times it on a monotonic clock: open, map the frame
 * buffer, a warm-up frame into slot 0, then up to eight frames decoded and rendered one at a time
 * across the clip's slots. The medians of those times are set against the per-frame budget from
 * the clip's rate. A second pass asks for one frame per slot all at once to measure pipelined
 * decoding. The last rendered views are judged, and a render median above 25 ms is a failure.
 */
#include "PlayerCheck.h"
#include "FailureText.h"
#include "Gather.h"
#include "Report.h"

#include "Orvane/engine/Engine.h"
#include "Orvane/engine/EngineError.h"
#include "Orvane/player/model/FrameBuffer.h"
#include "Orvane/player/model/PlaneRenderer.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr qint64 slotsAsked = 4;
constexpr qint64 timedFrames = 8;
constexpr qint64 viewWidth = 520;
// The rate floor for the budget: a clip reporting 0 fps or less is timed against 1000 ms per
// frame.
constexpr double slowestRate = 1.0;
constexpr double stallMs = 25.0;

// Milliseconds on the monotonic clock since it started.
double elapsedMs(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

QString ms(double from, double to)
{
    return Report::fixed(to - from, 0) + QStringLiteral(" ms");
}

// Swallows every error so the children given to Gather::all never throw, as that group requires.
QCoro::Task<> askFrame(Engine *engine, qint64 index, qint64 slot)
{
    try {
        co_await engine->playerFrame(index, slot);
    } catch (...) {
        // A failed frame of the pipelined step only shows in its time.
    }
}

// Judges only the last views rendered; a key is required only when the clip reports one.
QStringList viewFailures(const FrameViews &views, const ClipInfo &clip)
{
    QStringList failures;
    if (!views.fill)
        failures << QStringLiteral("no fill image was produced");
    if (clip.hasKey && !views.key)
        failures << QStringLiteral("keyed clip produced no key image");
    if (!views.composite)
        failures << QStringLiteral("no composite image was produced");
    if (views.fill && views.fill->width() > clip.width)
        failures << QStringLiteral("fill is %1px wide, wider than the frame").arg(views.fill->width());
    return failures;
}

} // namespace

QString PlayerCheck::clipPath(const QString &folder)
{
    // A set but empty variable gives an empty path, which run treats as missing and skips.
    if (qEnvironmentVariableIsSet("ORVANE_PLAYER_CLIP"))
        return qEnvironmentVariable("ORVANE_PLAYER_CLIP");
    return folder + QStringLiteral("/testmedia/desk/77.SWS");
}

QCoro::Task<QStringList> PlayerCheck::run(Engine &engine, Report &report, QString folder)
{
    QStringList failures;
    const QString path = clipPath(folder);
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        report.group(QStringLiteral("player"), QStringLiteral("skipped, no testmedia/desk/77.SWS"));
        co_return failures;
    }

    try {
        QElapsedTimer clock;
        clock.start();
        const double openStart = elapsedMs(clock);
        const ClipInfo clip = co_await engine.playerOpen(path, slotsAsked);
        const double openEnd = elapsedMs(clock);
        const std::shared_ptr<FrameBuffer> buffer = FrameBuffer::map(clip);
        // A buffer that will not map is thrown as an engine error and lands in the catch below as
        // a threw: failure.
        if (!buffer)
            throw EngineError::closed();
        const double mapEnd = elapsedMs(clock);
        PlaneRenderer renderer;

        const QString labelText
            = QStringLiteral("%1x%2 %3f @ ").arg(clip.width).arg(clip.height).arg(clip.frames)
              + Report::shortest(clip.fps) + QStringLiteral("fps, key=") + Report::flag(clip.hasKey);

        // A clip without frames has nothing to time; it is still closed.
        if (clip.frames <= 0) {
            report.group(QStringLiteral("player"), labelText);
            failures << QStringLiteral("clip reports %1 frames").arg(clip.frames);
            co_await engine.playerClose();
            report.details(failures);
            co_return failures;
        }

        // Warm-up: frame 0 into slot 0; if that slot comes back empty, the timed loop never runs.
        co_await engine.playerFrame(0, 0);
        std::optional<qint64> emptySlot;
        FrameViews last;
        if (const QImage warmUp = buffer->image(0); warmUp.isNull())
            emptySlot = 0;
        else
            last = renderer.views(warmUp, clip.hasKey, viewWidth);

        QList<double> decodeTimes;
        QList<double> renderTimes;
        // At least one frame is timed here, since clip.frames is above zero, so the medians below
        // have values.
        const qint64 timed = std::min(timedFrames, clip.frames);
        for (qint64 i = 0; i < timed && !emptySlot; ++i) {
            // Slots rotate: with 4 slots, frames 0 to 7 go to slots 0, 1, 2, 3, 0, 1, 2, 3.
            const qint64 slot = i % clip.slotCount;
            const double a = elapsedMs(clock);
            co_await engine.playerFrame(i, slot);
            const QImage image = buffer->image(slot);
            // Decode time covers the request and the reading of the slot's image; render time
            // covers the planes only.
            const double b = elapsedMs(clock);
            if (image.isNull()) {
                emptySlot = slot;
                break;
            }
            last = renderer.views(image, clip.hasKey, viewWidth);
            const double c = elapsedMs(clock);
            decodeTimes << b - a;
            renderTimes << c - b;
        }

        report.group(QStringLiteral("player"), labelText);
        if (emptySlot) {
            // Nothing to render, so nothing to time or judge beyond the slot itself.
            failures << QStringLiteral("no image from slot %1").arg(*emptySlot);
            co_await engine.playerClose();
            report.details(failures);
            co_return failures;
        }

        const double decode = Report::median(decodeTimes);
        const double render = Report::median(renderTimes);
        // At 25 fps the budget is 40 ms; decode 10 plus render 5 gives 40/15*100 = 267, capped at
        // 100%.
        const double budget = 1000.0 / std::max(slowestRate, clip.fps);
        const double speed = std::min(100.0, budget / (decode + render) * 100.0);
        report.detail(QStringLiteral("open ") + ms(openStart, openEnd) + QStringLiteral("  map ")
                      + ms(openEnd, mapEnd) + QStringLiteral("  decode ") + Report::fixed(decode, 1)
                      + QStringLiteral(" ms  render ") + Report::fixed(render, 1) + QStringLiteral(" ms  = ")
                      + Report::fixed(decode + render, 1) + QStringLiteral(" of ") + Report::fixed(budget, 1)
                      + QStringLiteral(" ms budget (") + Report::fixed(speed, 0)
                      + QStringLiteral("% speed)"));
        failures << viewFailures(last, clip);

        // One request per slot, all started at once; with 4 slots and a 2-frame clip only 2 are
        // asked for.
        const qint64 pipelined = std::min(clip.slotCount, clip.frames);
        const double pipelineStart = elapsedMs(clock);
        std::vector<QCoro::Task<>> children;
        for (qint64 i = 0; i < pipelined; ++i)
            children.push_back(askFrame(&engine, i, i % clip.slotCount));
        co_await Gather::all(std::move(children));
        // Wall time of the whole batch divided by its frame count, so overlap in the engine lowers
        // it; failed frames still count.
        const double perFrame = (elapsedMs(clock) - pipelineStart) / double(pipelined);
        const double total = perFrame + render;
        // With a 40 ms budget, 30 ms per frame plus 5 ms render is REAL TIME; 45 plus 5 gives
        // 40/50 = 80% speed.
        const QString tail = total <= budget
                                 ? QStringLiteral("REAL TIME")
                                 : Report::fixed(budget / total * 100.0, 0) + QStringLiteral("% speed");
        report.detail(QStringLiteral("pipelined ") + Report::fixed(perFrame, 1)
                      + QStringLiteral(" ms/frame + ") + Report::fixed(render, 1)
                      + QStringLiteral(" render = ") + Report::fixed(total, 1) + QStringLiteral(" of ")
                      + Report::fixed(budget, 1) + QStringLiteral(" ms  ") + tail);

        if (render > stallMs)
            failures << QStringLiteral("rendering a frame takes ") + Report::fixed(render, 0)
                            + QStringLiteral(" ms, which is a stall");
        co_await engine.playerClose();
    } catch (...) {
        // Any throw ends the check early; the failures gathered so far, plus this one, are still
        // written.
        failures << QStringLiteral("threw: ") + FailureText::plain(std::current_exception());
    }
    report.details(failures);
    co_return failures;
}
