/*
 * Runs the format and audio groups against clips in the test media folder, one after the other on
 * the same engine. Each format case opens a clip through the player commands, maps the shared
 * frame buffer the open describes, asks for frames into slots and reads slot 0 back to render its
 * planes. The audio pass opens the MOV clip and checks its per-frame levels. Thrown errors become
 * failures per case, so one bad clip does not stop the rest.
 */
#include "FormatChecks.h"
#include "FailureText.h"
#include "Report.h"

#include "Orvane/engine/Engine.h"
#include "Orvane/player/model/FrameBuffer.h"
#include "Orvane/player/model/PlaneRenderer.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// One format check: the name shown in the report and the clip's path below the media folder.
struct FormatCase
{
    const char *label;
    const char *relativePath;
};

const FormatCase formatCases[] = {
    {"SWS", "desk/77.SWS"},
    {"TGA keyed", "WIPE_A0001.tga"},
    {"TGA plain", "STING0001.tga"},
    {"MOV", "BUG_ANIM.mov"},
};

// Slots asked for when a format clip is opened; the audio pass asks for audioSlots instead.
constexpr qint64 slotsAsked = 4;
constexpr qint64 viewWidth = 320;
constexpr qint64 audioSlots = 2;
// Level limits in dBFS: a level above 0.0 or below -80.01 fails, so -80.0 passes and -80.02 fails.
constexpr double fullScale = 0.0;
constexpr double floorDb = -80.01;

} // namespace

QString FormatChecks::mediaFolder(const QString &folder)
{
    return folder + QStringLiteral("/testmedia/");
}

QCoro::Task<FormatChecks::Failures> FormatChecks::run(Engine &engine, Report &report, QString folder)
{
    const QString media = mediaFolder(folder);
    Failures failures;
    failures.formats = co_await formats(engine, report, media);
    failures.audio = co_await audio(engine, report, media);
    report.details(failures.audio);
    report.details(failures.formats);
    co_return failures;
}

QCoro::Task<QStringList> FormatChecks::formats(Engine &engine, Report &report, QString media)
{
    QStringList failures;
    QStringList opened;
    for (const FormatCase &c : formatCases) {
        const QString label = QString::fromUtf8(c.label);
        const QString path = media + QString::fromUtf8(c.relativePath);
        // A missing clip adds neither an opened entry nor a failure, yet still counts in the total
        // shown on the line.
        if (!QFileInfo::exists(path))
            continue;
        try {
            const ClipInfo clip = co_await engine.playerOpen(path, slotsAsked);
            const std::shared_ptr<FrameBuffer> buffer = FrameBuffer::map(clip);
            if (!buffer) {
                failures << label + QStringLiteral(": buffer would not map");
                continue;
            }
            // Frame 1 goes to slot 1 (frame 0 for a one-frame clip), then frame 0 goes to slot 0,
            // which is the slot read below.
            co_await engine.playerFrame(std::min<qint64>(1, clip.frames - 1), 1);
            co_await engine.playerFrame(0, 0);
            const QImage image = buffer->image(0);
            if (image.isNull()) {
                failures << label + QStringLiteral(": no image from slot 0");
                continue;
            }
            const FrameViews views = PlaneRenderer().views(image, clip.hasKey, viewWidth);
            if (!views.fill)
                failures << label + QStringLiteral(": no fill");
            if (clip.hasKey && !views.key)
                failures << label + QStringLiteral(": keyed but no key");
            if (clip.frames < 1)
                failures << label + QStringLiteral(": reported %1 frames").arg(clip.frames);
            // A clip that opened is listed even when some checks above failed for it, e.g. "SWS
            // 720x576 50f +key".
            opened << label + QStringLiteral(" %1x%2 %3f").arg(clip.width).arg(clip.height).arg(clip.frames)
                          + (clip.hasKey ? QStringLiteral(" +key") : QString());
            co_await engine.playerClose();
        } catch (...) {
            // Any throw from opening, framing or closing becomes one failure for this case,
            // prefixed by its label.
            failures << label + QStringLiteral(": ") + FailureText::plain(std::current_exception());
        }
    }
    report.group(QStringLiteral("formats"),
                 QStringLiteral("%1 of %2 opened: ").arg(opened.size()).arg(std::size(formatCases))
                     + opened.join(QStringLiteral(", ")));
    co_return failures;
}

QCoro::Task<QStringList> FormatChecks::audio(Engine &engine, Report &report, QString media)
{
    QStringList failures;
    const QString path = media + QStringLiteral("BUG_ANIM.mov");
    if (!QFileInfo::exists(path))
        co_return failures;
    try {
        const ClipInfo clip = co_await engine.playerOpen(path, audioSlots);
        const AudioLevels levels = co_await engine.playerAudio();
        co_await engine.playerClose();

        // The first level seeds both extremes through any; with no levels both stay 0.0 and the
        // line reads 0.0 to 0.0.
        bool any = false;
        double lowest = 0.0;
        double highest = 0.0;
        for (const QList<double> &frame : levels.levels) {
            for (const double level : frame) {
                lowest = any ? std::min(lowest, level) : level;
                highest = any ? std::max(highest, level) : level;
                any = true;
            }
        }
        // Written only once the clip opened and its levels came back; a throw leaves just a
        // failure.
        report.group(QStringLiteral("audio"),
                     QStringLiteral("%1 frames of levels, ").arg(levels.levels.size())
                         + Report::fixed(lowest, 1) + QStringLiteral(" to ") + Report::fixed(highest, 1)
                         + QStringLiteral(" dBFS"));

        const qsizetype entries = levels.levels.size();
        if (clip.hasAudio && entries == 0)
            failures << QStringLiteral("clip has audio but no levels came back");
        // Levels come as one list per frame, so a clip of 50 frames must give 50 entries.
        if (entries > 0 && entries != clip.frames)
            failures << QStringLiteral("%1 levels for %2 frames").arg(entries).arg(clip.frames);
        if (highest > fullScale)
            failures << QStringLiteral("level above full scale: ") + Report::fixed(highest, 1)
                            + QStringLiteral(" dB");
        if (lowest < floorDb)
            failures << QStringLiteral("level below the floor: ") + Report::fixed(lowest, 1)
                            + QStringLiteral(" dB");
    } catch (...) {
        failures << FailureText::plain(std::current_exception());
    }
    co_return failures;
}
