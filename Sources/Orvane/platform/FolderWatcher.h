#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <sys/types.h>

class QSocketNotifier;

// Tells its owner when the entries directly inside the folder at one path change: an entry added,
// removed or given another name, and the folder itself deleted, moved away, made again or its drive
// unmounted. Changes inside existing files or inside subfolders are not reported. Built on inotify: one
// close-on-exec descriptor per watcher, read through a QSocketNotifier, so every callback runs on the
// thread that owns the watcher (the main thread). Events that are read together are coalesced into one
// callback, which runs from the event loop after the read, never from inside watch(), and is handed what
// changed since the last one: the names of the entries removed or renamed away, or that more may have
// changed than names tell. takeChanges() hands over what is gathered at once, so that an owner that
// waited for a moment of its own (the end of a run) needs no callback for it.
//
// The watch is always on the folder standing at the path. While it stands there, that folder is
// watched, and each folder above it is watched for being moved or deleted, so a path that vanishes
// whole (an upper folder moved away or deleted) is noticed too. While nothing stands at the path, the
// nearest existing folder above it is watched for the next folder on the way being made or moved in,
// and for going away itself; the watch then moves down as the path is made again, and the folder
// appearing at the path is reported. Nothing else is reported while waiting, whatever happens beside
// the path. Asked for the same URL again, the watcher keeps its watch and its first callback while the
// folder it watches is still the one at the path (the same device and inode); otherwise it arms afresh
// with the new callback. A path that cannot be watched at all (no folder above it may be read) leaves
// the watcher idle, reporting nothing. The descriptor is closed on stop(), on watching another URL and
// on destruction.
class FolderWatcher : public QObject
{
    Q_OBJECT

public:
    // What changed in the watched folder since the last callback or takeChanges().
    struct Changes
    {
        // Something was reported.
        bool any = false;
        // Entries removed from the folder or renamed away from it, by name. An entry may stand at its
        // name again by now.
        QSet<QString> removed;
        // More may have changed than the names say: events were lost, or the folder at the path went
        // away, came or was replaced (the names are then left out).
        bool unknown = false;
    };

    explicit FolderWatcher(QObject *parent = nullptr);
    ~FolderWatcher() override;

    void watch(const QUrl &folder, std::function<void(const Changes &)> onChange);
    void stop();
    // Reads the events queued now and hands over every change gathered since the last callback; the
    // callback that was due for them is not made. Nothing (any false) when nothing changed.
    Changes takeChanges();

    // The folder being watched, none when idle or while nothing stands at the path.
    std::optional<QUrl> watching() const { return active() ? std::optional<QUrl>(m_target) : std::nullopt; }
    // Whether the folder at the path is watched.
    bool active() const { return m_descriptor >= 0 && m_watched == m_path; }
    // The folder above the path watched while nothing stands at the path; none otherwise.
    std::optional<QString> waitingAt() const
    {
        return m_descriptor >= 0 && m_watched != m_path ? std::optional<QString>(m_watched) : std::nullopt;
    }

private:
    // Watches the folder at m_path, or the nearest folder above it; whether the path's folder is the one
    // watched. Leaves the descriptor without watches (and returns false) when nothing can be watched.
    bool arm();
    void disarm();
    // Whether the folder watched is still the one standing at the path, and nothing nearer stands.
    bool current() const;
    // Reads every queued event into m_changes, following the path when the folder at it moved.
    void collect();
    void readEvents();
    void deliver();

    QSocketNotifier *m_notifier = nullptr;
    int m_descriptor = -1;
    QUrl m_target;
    QString m_path;
    // The deepest existing folder on the path (m_path itself while it stands), its watch and identity,
    // and the name of the next component below it while waiting.
    QString m_watched;
    int m_watch = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    QString m_next;
    // The folders above m_watched, watched for moves and deletions only.
    QList<int> m_above;
    std::function<void(const Changes &)> m_onChange;
    // Read and not yet handed over; m_pending while a callback for them is due.
    Changes m_changes;
    bool m_pending = false;
};
