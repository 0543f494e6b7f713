#include "DriveOwners.h"

#include <QFile>
#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A mounted drive as a folder on it is reached: its device number and the number of the mount. Both may
// be handed out again once the drive is gone, which the watch tells.
struct DriveKey
{
    dev_t device = 0;
    quint64 mount = 0;
    friend bool operator==(const DriveKey &, const DriveKey &) = default;
};

std::optional<DriveKey> keyOf(int fd)
{
    struct statx st;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &st) != 0)
        return std::nullopt;
    return DriveKey {makedev(st.stx_dev_major, st.stx_dev_minor),
                     (st.stx_mask & STATX_MNT_ID) ? quint64(st.stx_mnt_id) : 0};
}

class Store
{
public:
    ~Store()
    {
        if (m_inotify >= 0)
            ::close(m_inotify);
    }

    std::optional<DriveOwners::Owner> known(int fd)
    {
        const std::optional<DriveKey> key = keyOf(fd);
        if (!key)
            return std::nullopt;
        const QMutexLocker lock(&m_mutex);
        readEvents();
        for (const Kept &kept : std::as_const(m_kept))
            if (kept.key == *key)
                return kept.owner;
        return std::nullopt;
    }

    void keep(int fd, const QString &path, DriveOwners::Owner owner)
    {
        const std::optional<DriveKey> key = keyOf(fd);
        if (!key)
            return;
        const QMutexLocker lock(&m_mutex);
        readEvents();
        for (Kept &kept : m_kept)
            if (kept.key == *key) {
                kept.owner = owner;
                return;
            }
        const int watch = watchFolder(fd, path);
        if (watch < 0)
            return;
        if (m_kept.size() >= DriveOwners::capacity)
            release(m_kept.takeFirst().watch);
        m_kept.append({*key, watch, owner});
    }

private:
    struct Kept
    {
        DriveKey key;
        int watch;
        DriveOwners::Owner owner;
    };

    // Watches the folder open as `fd` for as long as it stays on its mounted drive: through the
    // descriptor where /proc is there, else through `path` while that names this very folder. -1 when
    // it cannot be watched.
    int watchFolder(int fd, const QString &path)
    {
        if (m_inotify < 0)
            m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_inotify < 0)
            return -1;
        // Nothing but the end of the watch is reported (unmounted, or the folder removed).
        constexpr uint32_t mask = IN_UNMOUNT | IN_ONLYDIR;
        const QByteArray viaDescriptor = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
        int watch = ::inotify_add_watch(m_inotify, viaDescriptor.constData(), mask);
        if (watch >= 0 || errno != ENOENT)
            return watch;
        const QByteArray named = QFile::encodeName(path);
        watch = ::inotify_add_watch(m_inotify, named.constData(), mask);
        struct stat held;
        struct stat atPath;
        if (watch >= 0
            && (::fstat(fd, &held) != 0 || ::stat(named.constData(), &atPath) != 0
                || held.st_dev != atPath.st_dev || held.st_ino != atPath.st_ino)) {
            release(watch);
            return -1;
        }
        return watch;
    }

    // Ends `watch` unless another drive kept still goes by it (one folder reached through two mounts).
    void release(int watch)
    {
        for (const Kept &kept : std::as_const(m_kept))
            if (kept.watch == watch)
                return;
        ::inotify_rm_watch(m_inotify, watch);
    }

    // Drops what is kept for drives whose watch ended; everything when events were lost.
    void readEvents()
    {
        if (m_inotify < 0)
            return;
        alignas(struct inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(m_inotify, buffer, sizeof buffer);
            if (got <= 0)
                return;
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
                if (event->mask & IN_Q_OVERFLOW) {
                    while (!m_kept.isEmpty())
                        release(m_kept.takeLast().watch);
                } else if (event->mask & (IN_UNMOUNT | IN_IGNORED)) {
                    m_kept.removeIf([&](const Kept &kept) { return kept.watch == event->wd; });
                }
                at += ssize_t(sizeof(struct inotify_event)) + event->len;
            }
        }
    }

    QMutex m_mutex;
    int m_inotify = -1;
    // In the order learnt.
    QList<Kept> m_kept;
};

Store &store()
{
    static Store instance;
    return instance;
}

} // namespace

std::optional<DriveOwners::Owner> DriveOwners::known(int folderFd)
{
    return store().known(folderFd);
}

void DriveOwners::keep(int folderFd, const QString &path, Owner owner)
{
    store().keep(folderFd, path, owner);
}
