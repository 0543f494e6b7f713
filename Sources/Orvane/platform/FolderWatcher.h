#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QSocketNotifier;

// Tells its owner when the entries directly inside one folder change: an entry added, removed or given
// another name, and the folder itself deleted, moved away or its drive unmounted. Changes inside
// existing files or inside subfolders are not reported. Built on inotify: one close-on-exec descriptor
// per watched folder, read through a QSocketNotifier, so every callback runs on the thread that owns
// the watcher (the main thread). Events that are read together are coalesced into one callback, which
// runs from the event loop after the read, never from inside watch().
//
// A folder that is moved or given another name goes on reporting changes in its new place. Watching the
// folder already watched is a no-op while that very folder (the same drive and inode) is still at that
// URL and the watch still stands; once the folder was deleted, moved away or re-created, the same URL
// opens what is there afresh, so a destination created later is watched. A folder that cannot be opened
// leaves the watcher idle, reporting nothing. The descriptor is closed on stop(), on watching another
// folder and on destruction.
class FolderWatcher : public QObject
{
    Q_OBJECT

public:
    explicit FolderWatcher(QObject *parent = nullptr);
    ~FolderWatcher() override;

    void watch(const QUrl &folder, std::function<void()> onChange);
    void stop();

    // The folder being watched, none when idle.
    std::optional<QUrl> watching() const { return m_watching; }
    // Whether a descriptor is open.
    bool active() const { return m_descriptor >= 0; }

private:
    void readEvents();
    void deliver();
    bool stillTheSameFolder() const;

    QSocketNotifier *m_notifier = nullptr;
    int m_descriptor = -1;
    int m_watch = -1;
    std::optional<QUrl> m_watching;
    std::function<void()> m_onChange;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    bool m_gone = false;
    bool m_pending = false;
};
