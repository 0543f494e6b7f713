#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <sys/types.h>

class QSocketNotifier;

// Tells its owner when the entries directly inside one folder change: an entry added, removed or given
// another name, and the folder itself deleted, moved away or its drive unmounted. Changes inside
// existing files or inside subfolders are not reported. Built on inotify: one close-on-exec descriptor
// per watched folder, read through a QSocketNotifier, so every callback runs on the thread that owns
// the watcher (the main thread). Events that are read together are coalesced into one callback, which
// runs from the event loop after the read, never from inside watch().
//
// A folder that is moved or given another name goes on reporting changes in its new place until the
// watcher is asked again: watching() keeps the URL it was opened at, and watching that same URL again
// keeps the watch only while the folder it opened still stands at that path (the same device and inode).
// When another folder stands there (made again by a run or by the user), that folder is opened instead;
// when nothing does, the watch ends. Once the folder was deleted or its drive unmounted, the watch has
// ended and the same URL opens what is there afresh. A folder that cannot be opened leaves the watcher
// idle, reporting nothing. The descriptor is closed on stop(), on watching another folder and on
// destruction.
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

    QSocketNotifier *m_notifier = nullptr;
    int m_descriptor = -1;
    int m_watch = -1;
    std::optional<QUrl> m_watching;
    // The watched folder's identity, to tell it from another folder made at its path later.
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::function<void()> m_onChange;
    bool m_gone = false;
    bool m_pending = false;
};
