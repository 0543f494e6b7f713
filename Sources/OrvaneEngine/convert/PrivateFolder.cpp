#include "PrivateFolder.h"

#include "DestinationDrive.h"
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
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray namePrefix = QByteArrayLiteral(".orvane-work-");
const char *const lockEntry = ".lock";

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The tag of a private folder's name.
QByteArray tagOf(const QByteArray &entry)
{
    return entry.mid(namePrefix.size());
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
    if (::fstatat(destFd, entry.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && FileIdentity::sameFile(named, st))
        ::unlinkat(destFd, entry.constData(), AT_REMOVEDIR);
}

// Locks the folder open as `fd` for this process without waiting. False when someone else holds it;
// true also where the drive has no such locks.
bool lockFolder(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

// Whether the record names the folder `entry` it is in (open as `fd`, `st`), by what lasts of it on
// `drive`.
PrivateFolder::Known knownBy(
    const WorkRecord &record, int fd, const QByteArray &entry, const struct stat &st, DestinationDrive &drive)
{
    using Known = PrivateFolder::Known;
    if (record.form == WorkRecord::Form::beforeSteps) {
        // Its device changes with every mount: its own inode number where that lasts (another one is a
        // copy's). Where it does not, nothing proves it.
        return drive.inodesLast() && record.folderInode == quint64(st.st_ino) ? Known::proven
                                                                              : Known::notNamed;
    }
    const std::optional<FileIdentity> folder = FileIdentity::of(fd, "");
    if (!folder || !record.folder)
        return Known::notNamed;
    const bool ownTag = record.tag == tagOf(entry);
    if (drive.inodesLast()) {
        // Its identity proves it also under another name (renamed by someone who may rename entries
        // here); where the identity tells nothing, its own tag must be there too.
        switch (folder->against(*record.folder, true)) {
        case FileIdentity::Match::same: return Known::proven;
        case FileIdentity::Match::unknown: return ownTag ? Known::proven : Known::notNamed;
        case FileIdentity::Match::different: return Known::notNamed;
        }
        return Known::notNamed;
    }
    // Inode numbers handed out afresh: its own tag and its birth time where the drive gives one, and
    // where the destination lies on the drive, compared as the drive compares names. Elsewhere, or where
    // either place is not known, it is a copy, or its destination was moved or renamed since: nothing
    // tells which.
    if (!ownTag || folder->bornApartFrom(*record.folder) || record.place.isEmpty() || drive.place().isEmpty())
        return Known::notNamed;
    return drive.samePlace(record.place, drive.place(), entry) ? Known::proven : Known::notNamed;
}

// Opens the entry `entry` of `destFd`, without following links or waiting, when it is a folder of this
// user's: one it may trust as a private folder of its own (`trusted`: its own by the rule of its drive),
// or one that shows this user as its owner but is open to others (copied here from a drive that keeps no
// modes, or opened up since). -1 otherwise.
int openOwn(int destFd, const QByteArray &entry, struct stat &st, DestinationDrive &drive, bool &trusted)
{
    if (!PrivateFolder::hasPrivateName(entry))
        return -1;
    const int fd
        = ::openat(destFd, entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    trusted = ::fstat(fd, &st) == 0 && drive.isOwn(st);
    if (!trusted && (st.st_uid != ::geteuid() || !S_ISDIR(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The lock file of the folder `fd` (`folder`), open and locked in `lockFd` when it is a plain file of the
// folder's owner that is still there (-1 when it is not, or there is none). False when a live run may hold
// it: it is locked, or cannot be locked at all. Opened without waiting: a named pipe at its name must not
// hold the request.
bool lockOf(int fd, const struct stat &folder, int &lockFd)
{
    lockFd = ::openat(fd, lockEntry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat lock;
    if (lockFd >= 0 && ::fstat(lockFd, &lock) == 0 && S_ISREG(lock.st_mode) && lock.st_uid == folder.st_uid) {
        if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
            ::close(lockFd);
            lockFd = -1;
            return false;
        }
        if (::fstat(lockFd, &lock) == 0 && lock.st_nlink > 0)
            return true;
    }
    if (lockFd >= 0)
        ::close(lockFd);
    lockFd = -1;
    return true;
}

// Removes the empty file `entry` of `destFd`, left by an engine killed while it learnt its drive, when
// it is this user's by the drive's rule and nobody holds it.
bool removeAbandonedFile(int destFd, const QByteArray &entry, DestinationDrive &drive)
{
    const int fd = ::openat(destFd, entry.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    struct stat named;
    const bool removable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && st.st_nlink == 1
                           && drive.isOwn(st) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
                           && ::fstatat(destFd, entry.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
                           && FileIdentity::sameFile(named, st)
                           && ::unlinkat(destFd, entry.constData(), 0) == 0;
    ::close(fd);
    return removable;
}

} // namespace

bool PrivateFolder::isOutputName(const QString &name)
{
    return !name.isEmpty() && !name.contains(u'/') && !name.startsWith(u'.');
}

bool PrivateFolder::hasPrivateName(const QByteArray &entry)
{
    static const QRegularExpression tag(QStringLiteral("^[0-9]+-[0-9a-f]{12}$"));
    return entry.startsWith(namePrefix) && tag.match(QString::fromLatin1(tagOf(entry))).hasMatch();
}

// Unique per process and per output: two engines (also on two machines sharing the folder) never pick
// the same one.
QByteArray PrivateFolder::newEntryName()
{
    return namePrefix + QByteArray::number(::getpid()) + '-'
           + QByteArray::number(QRandomGenerator::system()->generate64() & 0xffffffffffffULL, 16)
                 .rightJustified(12, '0');
}

PrivateFolder::PrivateFolder(
    int destFd, QByteArray entry, int fd, int lockFd, WorkRecord record, bool inodesLast)
    : m_destFd(destFd)
    , m_entry(std::move(entry))
    , m_fd(fd)
    , m_lockFd(lockFd)
    , m_record(std::move(record))
    , m_inodesLast(inodesLast)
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

std::unique_ptr<PrivateFolder> PrivateFolder::make(int destFd,
                                                   const QString &dest,
                                                   const QString &name,
                                                   const OutputFormat &format,
                                                   const std::optional<FileIdentity> &held)
{
    const auto cannotWrite = [&](int error) {
        return CommandError(QStringLiteral("Could not write into %1: %2.").arg(dest, reason(error)));
    };
    DestinationDrive drive(destFd, dest);
    // Someone who can write into the destination may put something else at the new name between its
    // making and its opening: that is left as it is, and the output takes another tag. So does a folder
    // that a look for what killed engines left removed before it was locked here.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QByteArray entry = newEntryName();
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
        const bool locked = lockFolder(fd);
        const std::optional<QList<FolderEntries::Entry>> inside = FolderEntries::read(fd, ".");
        const std::optional<FileIdentity> folder = FileIdentity::of(fd, "");
        if (!locked || ::fstat(fd, &st) != 0 || st.st_nlink == 0 || !S_ISDIR(st.st_mode) || !drive.isOwn(st)
            || !inside || !inside->isEmpty() || !folder) {
            ::close(fd);
            continue;
        }
        // The folder is the one made here from now on: nobody else can reach into it.
        const int lockFd = ::openat(fd, lockEntry, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        const QByteArray record
            = WorkRecord::newText(format, name, held, *folder, tagOf(entry), drive.place());
        int error = lockFd < 0 || ::flock(lockFd, LOCK_EX) != 0 ? errno : 0;
        // A record longer than any engine reads back is never written.
        if (error == 0 && record.size() > WorkRecord::longestText())
            error = ENAMETOOLONG;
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
            if (error == ENOENT) // removed meanwhile
                continue;
            throw cannotWrite(error);
        }
        WorkRecord made;
        made.format = format;
        made.name = name;
        made.step = Step::writing;
        made.held = held;
        made.folder = folder;
        made.tag = tagOf(entry);
        return std::unique_ptr<PrivateFolder>(
            new PrivateFolder(destFd, entry, fd, lockFd, std::move(made), drive.inodesLast()));
    }
    throw CommandError(
        QStringLiteral("Could not write %1: the name of each private folder made for it in %2 was taken.")
            .arg(name, dest));
}

std::unique_ptr<PrivateFolder>
PrivateFolder::claimDead(int destFd, const QByteArray &entry, DestinationDrive &drive)
{
    struct stat st;
    bool trusted = false;
    const int fd = openOwn(destFd, entry, st, drive, trusted);
    if (fd < 0)
        return nullptr;
    // Locked: its run is alive (a run of the build before locks only its lock file). Where nothing can be
    // locked, nothing tells a live run's from a dead one's.
    int lockFd = -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !lockOf(fd, st, lockFd)) {
        ::close(fd);
        return nullptr;
    }
    std::optional<WorkRecord> record;
    if (lockFd >= 0)
        record = WorkRecord::read(lockFd);
    // One that others could reach into is never taken for what its record names.
    const Known known = !record   ? Known::noRecord
                        : trusted ? knownBy(*record, fd, entry, st, drive)
                                  : Known::notNamed;
    std::unique_ptr<PrivateFolder> dead(
        new PrivateFolder(destFd, entry, fd, lockFd, record.value_or(WorkRecord()), drive.inodesLast()));
    dead->m_known = known;
    dead->m_trusted = trusted;
    dead->m_closed = st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
    return dead;
}

bool PrivateFolder::removeIfAbandoned(int destFd, const QByteArray &entry, DestinationDrive &drive)
{
    return hasPrivateName(entry) && removeAbandonedFile(destFd, entry, drive);
}

bool PrivateFolder::isHeldLock(const char *entry) const
{
    struct stat lock;
    struct stat named;
    return m_lockFd >= 0 && std::strcmp(entry, lockEntry) == 0 && ::fstat(m_lockFd, &lock) == 0
           && ::fstatat(m_fd, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 && FileIdentity::sameFile(lock, named);
}

bool PrivateFolder::holds(const char *entry) const
{
    return existsAt(m_fd, entry);
}

FileIdentity::Match PrivateFolder::outputMatch(const char *entry, bool inside) const
{
    const int dirFd = inside ? m_fd : m_destFd;
    if (m_outputFd >= 0) {
        struct stat output;
        struct stat st;
        if (::fstat(m_outputFd, &output) != 0 || ::fstatat(dirFd, entry, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return FileIdentity::Match::different;
        return FileIdentity::sameFile(output, st) ? FileIdentity::Match::same
                                                  : FileIdentity::Match::different;
    }
    const std::optional<FileIdentity> id = FileIdentity::of(dirFd, entry);
    if (!id || !m_record.output)
        return FileIdentity::Match::unknown;
    return id->against(*m_record.output, m_inodesLast);
}

bool PrivateFolder::isOwnOutput(const char *entry, bool inside) const
{
    return outputMatch(entry, inside) == FileIdentity::Match::same;
}

bool PrivateFolder::outputStandsWhole() const
{
    if (!isOutputName(m_record.name) || !m_record.format)
        return false;
    const QByteArray name = QFile::encodeName(m_record.name);
    return ExistingOutput::standsWhole(m_destFd, name, m_record.name, *m_record.format)
           && (!m_inodesLast || outputMatch(name.constData(), false) == FileIdentity::Match::same);
}

FileIdentity::Match PrivateFolder::heldMatch(const char *entry) const
{
    const std::optional<FileIdentity> id = FileIdentity::of(m_fd, entry);
    if (!id || !m_record.held)
        return m_record.form == WorkRecord::Form::beforeSteps || !id ? FileIdentity::Match::unknown
                                                                     : FileIdentity::Match::different;
    return id->against(*m_record.held, m_inodesLast);
}

NameLimit::Rule PrivateFolder::nameLimit() const
{
    return NameLimit::ofFolder(m_destFd);
}

QString PrivateFolder::shownPath(const char *entry) const
{
    if (*entry == '\0')
        return QFile::decodeName(m_entry);
    return QFile::decodeName(m_entry) + u'/' + QFile::decodeName(entry);
}

bool PrivateFolder::writeAt(qsizetype offset, const QByteArray &field)
{
    errno = EBADF;
    return m_lockFd >= 0
           && ::pwrite(m_lockFd, field.constData(), size_t(field.size()), offset) == field.size();
}

bool PrivateFolder::recordOutput(int outputFd)
{
    const std::optional<FileIdentity> output = FileIdentity::of(outputFd, "");
    if (!output) {
        errno = EIO;
        return false;
    }
    if (!writeAt(WorkRecord::outputOffset(), WorkRecord::outputField(*output)))
        return false;
    m_record.output = output;
    m_outputFd = outputFd;
    return true;
}

bool PrivateFolder::recordStep(Step step)
{
    if (!writeAt(WorkRecord::stepOffset(), WorkRecord::stepField(step)))
        return false;
    m_record.step = step;
    return true;
}

bool PrivateFolder::moveOut(const char *entry, const QByteArray &to) const
{
    return moveUnlessTaken(m_fd, entry, m_destFd, to.constData());
}

bool PrivateFolder::moveAside(const QByteArray &name) const
{
    return moveUnlessTaken(m_destFd, name.constData(), m_fd, replacedEntry);
}

bool PrivateFolder::exchange(const char *entry, const QByteArray &name) const
{
    return ::renameat2(m_fd, entry, m_destFd, name.constData(), RENAME_EXCHANGE) == 0;
}

bool PrivateFolder::rename(const char *from, const char *to) const
{
    return moveUnlessTaken(m_fd, from, m_fd, to);
}

void PrivateFolder::dropRecord()
{
    if (isHeldLock(lockEntry))
        ::unlinkat(m_fd, lockEntry, 0);
    letGo();
}

bool PrivateFolder::moveIntoSight(const QByteArray &to)
{
    // Only while its name still stands for this folder.
    struct stat st;
    struct stat named;
    if (::fstat(m_fd, &st) != 0 || ::fstatat(m_destFd, m_entry.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0
        || !FileIdentity::sameFile(st, named)) {
        errno = ENOENT;
        return false;
    }
    if (!moveUnlessTaken(m_destFd, m_entry.constData(), m_destFd, to.constData()))
        return false;
    m_entry = to;
    letGo();
    ::flock(m_fd, LOCK_UN);
    return true;
}

bool PrivateFolder::removeIfEmpty()
{
    const std::optional<QList<FolderEntries::Entry>> inside = FolderEntries::read(m_fd, ".");
    const bool onlyTheLock = inside && (inside->isEmpty() || (inside->size() == 1 && isHeldLock(lockEntry)));
    if (!onlyTheLock) {
        letGo();
        return false;
    }
    // Unlinked before it is let go, so that nobody takes a finished run for a dead one. The folder
    // stays locked until it is gone, so that nobody takes it for an abandoned one either. Let go before
    // the folder is removed: a drive served in user space keeps a removed file that is still open under a
    // hidden name, which would keep the folder.
    if (!inside->isEmpty())
        ::unlinkat(m_fd, lockEntry, 0);
    letGo();
    struct stat st;
    if (::fstat(m_fd, &st) == 0)
        removeEmptyFolder(m_destFd, m_entry, st);
    return true;
}
