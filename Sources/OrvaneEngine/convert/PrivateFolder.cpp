#include "PrivateFolder.h"

#include "ExistingOutput.h"
#include "core/CommandError.h"
#include "core/FolderEntries.h"
#include "core/PausePoint.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

const QByteArray namePrefix = QByteArrayLiteral(".orvane-work-");
const char *const lockEntry = ".lock";

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Unique per process and per output: two engines (also on two machines sharing the folder) never pick
// the same one.
QByteArray makeTag()
{
    return QByteArray::number(::getpid()) + '-'
           + QByteArray::number(QRandomGenerator::system()->generate64() & 0xffffffffffffULL, 16)
                 .rightJustified(12, '0');
}

// A random part for a name that nobody can have taken in advance.
QString randomPart()
{
    return QString::number(QRandomGenerator::system()->generate64() & 0xffffffffffffULL, 16)
        .rightJustified(12, u'0');
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the drive holding `fd` keeps owners and modes of its own. FAT, exFAT and NTFS drives, SMB
// shares and drives served in user space show every file with the owner and mode they were mounted
// with, so there a folder's owner and mode say nothing about who made it.
bool keepsOwners(int fd)
{
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case 0x5346544eUL: // NTFS
    case 0x7366746eUL: // NTFS (ntfs3)
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC: return false;
    default: return true;
    }
}

// Whether `st`, of the file open as `fd`, is this user's and open to nobody else. On a drive that keeps
// no owners or modes of its own, anything is.
bool ownAndPrivate(int fd, const struct stat &st)
{
    return (st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) || !keepsOwners(fd);
}

bool existsAt(int dirFd, const char *name)
{
    struct stat st;
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Moves `from` of `fromFd` to `to` of `toFd` unless something stands at `to`; errno tells why not.
bool moveUnlessTaken(int fromFd, const char *from, int toFd, const char *to)
{
    if (::renameat2(fromFd, from, toFd, to, RENAME_NOREPLACE) == 0)
        return true;
    // A file system that cannot refuse to replace: look first.
    if (errno != EINVAL)
        return false;
    if (existsAt(toFd, to)) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(fromFd, from, toFd, to) == 0;
}

// Removes the empty folder `entry` of `destFd` while that name still stands for the folder `st`.
void removeEmptyFolder(int destFd, const QByteArray &entry, const struct stat &st)
{
    struct stat named;
    if (::fstatat(destFd, entry.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, st))
        ::unlinkat(destFd, entry.constData(), AT_REMOVEDIR);
}

QByteArray recordText(const OutputFormat &format, const QString &name, const struct stat &st)
{
    return format.rawValue().toUtf8() + '\n' + name.toUtf8() + '\n'
           + QByteArray::number(qulonglong(st.st_dev)) + ' ' + QByteArray::number(qulonglong(st.st_ino))
           + '\n';
}

// The record in the lock file `lockFd` when it names the folder `st`.
std::optional<PrivateFolder::Record> recordOf(int lockFd, const struct stat &st)
{
    QByteArray stored(4096, '\0');
    const ssize_t n = ::pread(lockFd, stored.data(), size_t(stored.size()), 0);
    if (n <= 0)
        return std::nullopt;
    stored.truncate(n);
    if (stored.endsWith('\n'))
        stored.chop(1);
    // The format is one line and the folder's identity the last; the name between them may itself hold
    // line breaks.
    const qsizetype first = stored.indexOf('\n');
    const qsizetype last = stored.lastIndexOf('\n');
    if (first < 0 || last <= first)
        return std::nullopt;
    const QList<QByteArray> id = stored.mid(last + 1).split(' ');
    bool devOk = false;
    bool inoOk = false;
    if (id.size() != 2 || id[0].toULongLong(&devOk) != qulonglong(st.st_dev)
        || id[1].toULongLong(&inoOk) != qulonglong(st.st_ino) || !devOk || !inoOk)
        return std::nullopt;
    return PrivateFolder::Record {OutputFormat::fromRawValue(QString::fromUtf8(stored.left(first))),
                                  QString::fromUtf8(stored.mid(first + 1, last - first - 1))};
}

} // namespace

bool PrivateFolder::isOutputName(const QString &name)
{
    return !name.isEmpty() && !name.contains(u'/') && !name.startsWith(u'.');
}

bool PrivateFolder::hasPrivateName(const QByteArray &entry)
{
    static const QRegularExpression tag(QStringLiteral("^[0-9]+-[0-9a-f]{12}$"));
    return entry.startsWith(namePrefix)
           && tag.match(QString::fromLatin1(entry.mid(namePrefix.size()))).hasMatch();
}

PrivateFolder::PrivateFolder(int destFd, QByteArray entry, int fd, int lockFd, Record record)
    : m_destFd(destFd)
    , m_entry(std::move(entry))
    , m_fd(fd)
    , m_lockFd(lockFd)
    , m_record(std::move(record))
{ }

PrivateFolder::~PrivateFolder()
{
    letGo();
    ::close(m_fd);
}

void PrivateFolder::letGo()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
}

std::unique_ptr<PrivateFolder>
PrivateFolder::make(int destFd, const QString &dest, const QString &name, const OutputFormat &format)
{
    const auto cannotWrite = [&](int error) {
        return CommandError(QStringLiteral("Could not write into %1: %2.").arg(dest, reason(error)));
    };
    // Someone who can write into the destination may put something else at the new name between its
    // making and its opening: that is left as it is, and the output takes another tag.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QByteArray entry = namePrefix + makeTag();
        if (::mkdirat(destFd, entry.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            throw cannotWrite(errno);
        }
        PausePoint::at("work-folder-made");
        const int fd = ::openat(destFd, entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EACCES)
                continue;
            throw cannotWrite(errno);
        }
        struct stat st;
        const std::optional<QList<FolderEntries::Entry>> inside = FolderEntries::read(fd, ".");
        if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || !ownAndPrivate(fd, st) || !inside
            || !inside->isEmpty()) {
            ::close(fd);
            continue;
        }
        // The folder is the one made here from now on: nobody else can reach into it.
        const int lockFd = ::openat(fd, lockEntry, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        const QByteArray record = recordText(format, name, st);
        int error = lockFd < 0 || ::flock(lockFd, LOCK_EX) != 0 ? errno : 0;
        if (error == 0) {
            errno = 0;
            if (::write(lockFd, record.constData(), size_t(record.size())) != record.size())
                error = errno != 0 ? errno : ENOSPC;
        }
        if (error != 0) {
            if (lockFd >= 0) {
                ::unlinkat(fd, lockEntry, 0);
                ::close(lockFd);
            }
            removeEmptyFolder(destFd, entry, st);
            ::close(fd);
            throw cannotWrite(error);
        }
        return std::unique_ptr<PrivateFolder>(new PrivateFolder(destFd, entry, fd, lockFd, {format, name}));
    }
    throw CommandError(
        QStringLiteral("Could not write %1: the name of each private folder made for it in %2 was taken.")
            .arg(name, dest));
}

std::unique_ptr<PrivateFolder> PrivateFolder::claimDead(int destFd, const QByteArray &entry)
{
    if (!hasPrivateName(entry))
        return nullptr;
    const int fd
        = ::openat(destFd, entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    struct stat lock;
    // Opened without waiting: a named pipe at the name must not hold the request.
    const int lockFd = ::fstat(fd, &st) == 0 && ownAndPrivate(fd, st)
                           ? ::openat(fd, lockEntry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                           : -1;
    // Locked: its run is alive. Unlinked meanwhile: another engine put it right first.
    std::optional<Record> record;
    if (lockFd >= 0 && ::fstat(lockFd, &lock) == 0 && S_ISREG(lock.st_mode)
        && (lock.st_uid == ::geteuid() || !keepsOwners(fd)) && ::flock(lockFd, LOCK_EX | LOCK_NB) == 0
        && ::fstat(lockFd, &lock) == 0 && lock.st_nlink > 0)
        record = recordOf(lockFd, st);
    if (!record) {
        if (lockFd >= 0)
            ::close(lockFd);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<PrivateFolder>(new PrivateFolder(destFd, entry, fd, lockFd, std::move(*record)));
}

bool PrivateFolder::holds(const char *entry) const
{
    return existsAt(m_fd, entry);
}

bool PrivateFolder::moveOut(const char *entry, const QByteArray &to) const
{
    return moveUnlessTaken(m_fd, entry, m_destFd, to.constData());
}

bool PrivateFolder::moveAside(const QByteArray &name) const
{
    return moveUnlessTaken(m_destFd, name.constData(), m_fd, replacedEntry);
}

bool PrivateFolder::restoreReplaced(const QString &name, QStringList &notes) const
{
    if (!holds(replacedEntry))
        return true;
    if (isOutputName(name) && moveOut(replacedEntry, QFile::encodeName(name)))
        return true;
    const std::optional<QString> visible = keepInSight(replacedEntry, name);
    if (visible)
        notes.append(
            QStringLiteral("The earlier %1 could not go back to its name: it is in %2.").arg(name, *visible));
    return visible.has_value();
}

bool PrivateFolder::dropReplaced(const QString &name, const OutputFormat &format, QStringList &notes) const
{
    struct stat st;
    if (::fstatat(m_fd, replacedEntry, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return true;
    // A file or a link goes as it is; a folder as far as it is the output's own.
    QStringList kept;
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(m_fd, replacedEntry, 0) == 0 || errno == ENOENT)
            return true;
    } else {
        kept = ExistingOutput::removeOwn(m_fd, replacedEntry, name, format);
        if (kept.isEmpty())
            return true;
    }
    const std::optional<QString> visible = keepInSight(replacedEntry, name);
    if (!visible)
        return false;
    notes.append(kept.isEmpty()
                     ? QStringLiteral("The earlier %1 could not be removed: it is in %2.").arg(name, *visible)
                     : QStringLiteral("Kept %1 from the earlier %2 in %3.")
                           .arg(ExistingOutput::someNames(kept), name, *visible));
    return true;
}

std::optional<QString> PrivateFolder::keepInSight(const char *entry, const QString &name) const
{
    const QString base = isOutputName(name) ? name : QStringLiteral("Orvane");
    const auto tryName = [&](const QString &visible) { return moveOut(entry, QFile::encodeName(visible)); };
    for (int n = 1; n < 100; ++n) {
        const QString visible = n == 1 ? QStringLiteral("%1 (kept)").arg(base)
                                       : QStringLiteral("%1 (kept %2)").arg(base).arg(n);
        if (tryName(visible))
            return visible;
        if (errno != EEXIST && errno != ENOTEMPTY)
            return std::nullopt;
    }
    // Every such name taken, maybe on purpose: one that nobody can have known in advance.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString visible = QStringLiteral("%1 (kept %2)").arg(base, randomPart());
        if (tryName(visible))
            return visible;
        if (errno != EEXIST && errno != ENOTEMPTY)
            return std::nullopt;
    }
    return std::nullopt;
}

bool PrivateFolder::removeIfEmpty()
{
    const std::optional<QList<FolderEntries::Entry>> inside = FolderEntries::read(m_fd, ".");
    const bool onlyTheLock
        = inside && (inside->isEmpty() || (inside->size() == 1 && inside->first().name == lockEntry));
    if (!onlyTheLock) {
        letGo();
        return false;
    }
    // Unlinked before it is let go, so that nobody takes a finished run for a dead one.
    ::unlinkat(m_fd, lockEntry, 0);
    letGo();
    struct stat st;
    if (::fstat(m_fd, &st) == 0)
        removeEmptyFolder(m_destFd, m_entry, st);
    return true;
}
