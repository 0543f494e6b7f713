#pragma once

#include "JobText.h"
#include "core/EventSink.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <set>

// Collects a run's events in arrival order; `onEvent` (optional) sees each as it comes.
class RecordingSink : public EventSink
{
public:
    void emitEvent(const QJsonObject &event) override;
    QList<QJsonObject> events() const;
    // The "item" events of one row, in order.
    QList<QJsonObject> itemsOf(const QString &id) const;

    std::function<void(const QJsonObject &)> onEvent;

private:
    mutable std::mutex m_mutex;
    QList<QJsonObject> m_events;
};

// Small media made once per test program with the ffmpeg tool, in a folder of its own:
// keyed.mov (48×36, 4:3, ProRes 4444 with a key, 4 frames at 25 fps, stereo sound), plain.png
// (40×30 still), WIPE_A0001.tga … WIPE_A0003.tga (24×18 keyed sequence).
namespace ConvertFixtures {
QString folder();
QString path(const QString &name);
// A clip long enough to be caught while it is written, made on first use beside the others: 300 frames
// at 50 fps (6 s), 160×90, no sound.
QString longClip();
// Runs the ffmpeg tool quietly; returns its error text, empty on success.
QString ffmpeg(const QStringList &arguments);
// What the ffmpeg tool reports at `level` and worse while it decodes every picture of `path`.
QString toolReports(const QString &path, const QString &level = QStringLiteral("error"));
// "CLIP_DAMAGED.mp4" for "CLIP.mp4": the name the test media script gives a damaged copy of a clip.
QString damagedName(const QString &healthy);
} // namespace ConvertFixtures

// The frames (from 1) a damaged source's row message names: in "… could not be decoded (frames 3, 8
// and 11–14)" all are damaged; in "… (frame 27 is damaged; frames 26, 29 and 9 more may depend on it)"
// 27 is damaged and 26 and 29 depend on it. Frames left to "and <n> more" are not named.
struct NamedDamage
{
    std::set<int> damaged;
    std::set<int> dependent;
    std::set<int> all() const;
};
NamedDamage damageNamedIn(const QString &message);

// Names in a folder, hidden ones included, sorted.
QStringList entriesOf(const QString &folder);
