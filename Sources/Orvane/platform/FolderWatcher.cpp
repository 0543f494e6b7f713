#include "FolderWatcher.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Entries added, removed or renamed directly inside the folder; the folder itself deleted or moved;
// its file system unmounted.
constexpr uint32_t watchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
                                   | IN_MOVE_SELF | IN_UNMOUNT | IN_ONLYDIR;

} // namespace

FolderWatcher::FolderWatcher(QObject *parent)
    : QObject(parent)
{ }

FolderWatcher::~FolderWatcher()
{
    stop();
}

void FolderWatcher::watch(const QUrl &folder, std::function<void()> onChange)
{
    // The watch follows the folder it opened, wherever that folder has been moved or renamed to; asked
    // for the same URL again it stays only while that folder still stands at the path, so that the
    // watched folder is always the one a listing of the path shows. A watch that ended (the folder
    // deleted, its drive unmounted) lets the same URL open what is there afresh.
    const QByteArray path = QFile::encodeName(folder.toLocalFile());
    struct stat info
    {
    };
    const bool isFolder = !path.isEmpty() && ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
    if (m_watching == folder && active() && isFolder && info.st_dev == m_device && info.st_ino == m_inode)
        return;
    stop();
    if (!isFolder)
        return;
    const int descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0)
        return;
    const int watch = ::inotify_add_watch(descriptor, path.constData(), watchedEvents);
    if (watch < 0) {
        ::close(descriptor);
        return;
    }
    m_descriptor = descriptor;
    m_watch = watch;
    m_watching = folder;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    m_onChange = std::move(onChange);
    m_gone = false;
    m_notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FolderWatcher::readEvents);
}

void FolderWatcher::stop()
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        delete m_notifier;
        m_notifier = nullptr;
    }
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    m_watch = -1;
    m_watching.reset();
    m_onChange = nullptr;
    m_pending = false;
}

void FolderWatcher::readEvents()
{
    // Drain everything queued: the events themselves only say that something changed.
    alignas(inotify_event) char buffer[16 * 1024];
    bool changed = false;
    for (;;) {
        const ssize_t length = ::read(m_descriptor, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            // A folder moved or given another name keeps its watch, which goes on reporting from the
            // new place; only a deleted folder or an unmounted drive ends it.
            if (event->mask & (IN_DELETE_SELF | IN_UNMOUNT | IN_IGNORED))
                m_gone = true;
            if (event->mask & IN_IGNORED)
                continue; // the end of the watch, reported after the event that ended it
            changed = true;
        }
    }
    if (m_gone) {
        // Nothing more will come for a folder that went away: let the descriptor go at once. The
        // folder and the callback stay for the delivery below and for a later watch of the same URL,
        // which opens the folder found there afresh.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
        ::close(m_descriptor);
        m_descriptor = -1;
        m_watch = -1;
    }
    if (changed && !m_pending) {
        m_pending = true;
        QTimer::singleShot(0, this, &FolderWatcher::deliver);
    }
}

void FolderWatcher::deliver()
{
    if (!m_pending)
        return;
    m_pending = false;
    if (m_onChange) {
        const auto onChange = m_onChange; // the callback may re-arm or stop this watcher
        onChange();
    }
}
