#include "FolderWatcher.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace {

constexpr uint32_t selfEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;
// The folder at the path: entries added, removed or renamed directly inside it, and the folder itself
// deleted, moved or its file system unmounted.
constexpr uint32_t folderEvents
    = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | selfEvents | IN_ONLYDIR;
// The nearest folder above a missing path: the next folder on the way made or moved in, or this folder
// going away.
constexpr uint32_t waitingEvents = IN_CREATE | IN_MOVED_TO | selfEvents | IN_ONLYDIR;
// Every folder above the one watched: only its going away changes what stands at the path.
constexpr uint32_t aboveEvents = selfEvents | IN_ONLYDIR;

// The device and inode of the folder at path; none when no folder stands there.
std::optional<std::pair<dev_t, ino_t>> folderIdentity(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return std::pair {info.st_dev, info.st_ino};
}

// "/a/b/c" → "/", "/a", "/a/b", "/a/b/c".
QStringList pathAndFoldersAbove(const QString &path)
{
    QStringList folders {QStringLiteral("/")};
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    QString prefix;
    for (const QString &part : parts) {
        prefix += u'/' + part;
        folders.append(prefix);
    }
    return folders;
}

} // namespace

FolderWatcher::FolderWatcher(QObject *parent)
    : QObject(parent)
{ }

FolderWatcher::~FolderWatcher()
{
    stop();
}

void FolderWatcher::watch(const QUrl &folder, std::function<void(const Changes &)> onChange)
{
    if (m_target == folder && current())
        return;
    stop();
    const QString local = folder.toLocalFile();
    if (local.isEmpty() || !QDir::isAbsolutePath(local))
        return;
    const int descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0)
        return;
    m_descriptor = descriptor;
    m_target = folder;
    m_path = QDir::cleanPath(local);
    m_onChange = std::move(onChange);
    m_notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FolderWatcher::readEvents);
    if (!arm() && m_watch < 0)
        stop();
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
    m_above.clear();
    m_watched.clear();
    m_next.clear();
    m_target = QUrl();
    m_path.clear();
    m_onChange = nullptr;
    m_changes = {};
    m_pending = false;
}

void FolderWatcher::disarm()
{
    for (const int above : std::as_const(m_above))
        ::inotify_rm_watch(m_descriptor, above);
    if (m_watch >= 0)
        ::inotify_rm_watch(m_descriptor, m_watch);
    m_above.clear();
    m_watch = -1;
    m_watched.clear();
    m_next.clear();
}

bool FolderWatcher::arm()
{
    const QStringList folders = pathAndFoldersAbove(m_path);
    // Each retry starts over because the path changed while it was being watched; it is bounded so
    // that a path made and removed without pause cannot hold the main thread.
    for (int attempt = 0; attempt < 2 * folders.size() + 4; ++attempt) {
        disarm();
        qsizetype deepest = -1;
        for (qsizetype i = 0; i < folders.size() && folderIdentity(folders.at(i)); ++i)
            deepest = i;
        if (deepest < 0)
            return false;
        const QString watched = folders.at(deepest);
        const bool atPath = deepest == folders.size() - 1;
        for (qsizetype i = 1; i < deepest; ++i) { // "/" itself never goes away
            const int above
                = ::inotify_add_watch(m_descriptor, QFile::encodeName(folders.at(i)), aboveEvents);
            if (above >= 0)
                m_above.append(above);
        }
        const auto before = folderIdentity(watched);
        const int watch = ::inotify_add_watch(
            m_descriptor, QFile::encodeName(watched), atPath ? folderEvents : waitingEvents);
        if (watch < 0) {
            disarm();
            return false;
        }
        m_watch = watch;
        m_watched = watched;
        if (!atPath)
            m_next = folders.at(deepest + 1).section(u'/', -1);
        const auto after = folderIdentity(watched);
        if (!before || before != after)
            continue; // replaced between looking and watching
        m_device = after->first;
        m_inode = after->second;
        if (atPath)
            return true;
        // Made between looking and watching: its making was not seen, so go down to it.
        if (folderIdentity(folders.at(deepest + 1)))
            continue;
        return false;
    }
    return m_watched == m_path;
}

bool FolderWatcher::current() const
{
    if (m_descriptor < 0 || m_watch < 0)
        return false;
    const auto identity = folderIdentity(m_watched);
    if (!identity || identity->first != m_device || identity->second != m_inode)
        return false;
    return m_watched == m_path || !folderIdentity(m_watched + u'/' + m_next);
}

void FolderWatcher::collect()
{
    // Drain everything queued: the events say what changed, not what stands there now.
    alignas(inotify_event) char buffer[16 * 1024];
    bool changed = false;
    bool moved = false;
    for (;;) {
        const ssize_t length = ::read(m_descriptor, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                changed = moved = true; // events were lost: look at the path afresh
                m_changes.unknown = true;
                continue;
            }
            const bool self = event->mask & (selfEvents | IN_IGNORED);
            const QByteArray name(event->name, qsizetype(::strnlen(event->name, event->len)));
            if (event->wd == m_watch && m_watched == m_path) {
                changed = true;
                moved = moved || self;
                if (!self && (event->mask & (IN_DELETE | IN_MOVED_FROM)) && !name.isEmpty()
                    && !m_changes.unknown)
                    m_changes.removed.insert(QFile::decodeName(name));
            } else if (event->wd == m_watch) {
                moved = moved || self
                        || ((event->mask & (IN_CREATE | IN_MOVED_TO)) && QFile::decodeName(name) == m_next);
            } else if (m_above.contains(event->wd)) {
                moved = moved || self;
            }
            // Anything else is left over from watches that were let go of.
        }
    }
    if (moved) {
        const bool wasAtPath = m_watched == m_path;
        const bool atPath = arm();
        if (wasAtPath || atPath) {
            // The folder at the path went, came or was replaced: any of its entries may differ.
            changed = true;
            m_changes.unknown = true;
        }
        if (m_watch < 0) {
            // Nothing above the path can be watched any more: idle, as if asked for a folder that
            // cannot be opened. The URL and callback stay for the delivery below.
            m_notifier->setEnabled(false);
            m_notifier->deleteLater();
            m_notifier = nullptr;
            ::close(m_descriptor);
            m_descriptor = -1;
        }
    }
    if (m_changes.unknown)
        m_changes.removed.clear();
    m_changes.any = m_changes.any || changed;
}

void FolderWatcher::readEvents()
{
    collect();
    if (m_changes.any && !m_pending) {
        m_pending = true;
        QTimer::singleShot(0, this, &FolderWatcher::deliver);
    }
}

FolderWatcher::Changes FolderWatcher::takeChanges()
{
    if (m_descriptor >= 0)
        collect();
    m_pending = false;
    return std::exchange(m_changes, {});
}

void FolderWatcher::deliver()
{
    if (!m_pending)
        return;
    m_pending = false;
    const Changes changes = std::exchange(m_changes, {});
    if (m_onChange) {
        const auto onChange = m_onChange; // the callback may re-arm or stop this watcher
        onChange(changes);
    }
}
