#include "PrivateFolder.h"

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

// The record: a first line no engine of the build before reads as its own, then fixed-width fields the
// run rewrites in place as it goes (the step, the output's identity), then the rest. The output's name is
// written in hex, so that it is one line whatever it holds.
const QByteArray recordHeading = QByteArrayLiteral("orvane-work 2\n");
const QByteArray stepKey = QByteArrayLiteral("step ");
const QByteArray outputKey = QByteArrayLiteral("output ");
constexpr qsizetype stepWidth = 12;
constexpr qsizetype identityWidth = 51; // 20 digits, a space, 20 digits, a dot, 9 digits
constexpr qsizetype stepOffset = 14 + 5; // after the heading and "step "
constexpr qsizetype outputOffset = stepOffset + stepWidth + 1 + 7; // after "\noutput "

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

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the drive holding `fd` keeps owners and modes of its own. FAT, exFAT and NTFS drives, SMB
// shares and drives served in user space show every file with the owner and mode they were mounted
// with, so there a folder's owner and mode say nothing about who made it; nor do they all keep a file's
// inode number from one mount to the next.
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

// Locks the folder open as `fd` for this process without waiting. False when someone else holds it;
// true also where the drive has no such locks.
bool lockFolder(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

const char *stepName(PrivateFolder::Step step)
{
    switch (step) {
    case PrivateFolder::Step::writing: return "writing";
    case PrivateFolder::Step::placing: return "placing";
    case PrivateFolder::Step::aside: return "aside";
    case PrivateFolder::Step::inPlace: return "in-place";
    case PrivateFolder::Step::rollingBack: return "rolling-back";
    }
    return "";
}

std::optional<PrivateFolder::Step> stepNamed(const QByteArray &text)
{
    for (const PrivateFolder::Step step : {PrivateFolder::Step::writing,
                                           PrivateFolder::Step::placing,
                                           PrivateFolder::Step::aside,
                                           PrivateFolder::Step::inPlace,
                                           PrivateFolder::Step::rollingBack}) {
        if (text == stepName(step))
            return step;
    }
    return std::nullopt;
}

// "<inode> <seconds>.<nanoseconds>" or "<inode> -", or "-" for none; padded to `identityWidth`.
QByteArray identityText(const std::optional<PrivateFolder::Identity> &id)
{
    QByteArray text = "-";
    if (id) {
        text = QByteArray::number(id->inode).rightJustified(20, '0') + ' ';
        text += id->hasBirth ? QByteArray::number(id->birthSeconds).rightJustified(20, '0') + '.'
                                   + QByteArray::number(id->birthNanoseconds).rightJustified(9, '0')
                             : QByteArray("-");
    }
    return text.leftJustified(identityWidth, ' ');
}

// Nothing for "-"; false in `ok` for text that is no identity.
std::optional<PrivateFolder::Identity> identityFrom(const QByteArray &text, bool &ok)
{
    const QList<QByteArray> parts = text.trimmed().split(' ');
    ok = true;
    if (parts.size() == 1 && parts[0] == "-")
        return std::nullopt;
    PrivateFolder::Identity id;
    ok = parts.size() == 2;
    if (ok)
        id.inode = parts[0].toULongLong(&ok);
    if (ok && parts[1] != "-") {
        const QList<QByteArray> birth = parts[1].split('.');
        bool secondsOk = false;
        bool nanosecondsOk = false;
        ok = birth.size() == 2;
        if (ok) {
            id.birthSeconds = birth[0].toLongLong(&secondsOk);
            id.birthNanoseconds = birth[1].toUInt(&nanosecondsOk);
            ok = secondsOk && nanosecondsOk;
        }
        id.hasBirth = true;
    }
    return id;
}

QByteArray recordText(const OutputFormat &format,
                      const QString &name,
                      const std::optional<PrivateFolder::Identity> &held,
                      const PrivateFolder::Identity &folder,
                      const QByteArray &tag)
{
    QByteArray text = recordHeading + stepKey
                      + QByteArray(stepName(PrivateFolder::Step::writing)).leftJustified(stepWidth, ' ')
                      + '\n' + outputKey + identityText(std::nullopt) + '\n';
    Q_ASSERT(text.indexOf(stepKey) + stepKey.size() == stepOffset);
    Q_ASSERT(text.indexOf(outputKey) + outputKey.size() == outputOffset);
    text += "held " + identityText(held) + '\n';
    text += "folder " + identityText(folder).trimmed() + ' ' + tag + '\n';
    text += "format " + format.rawValue().toUtf8() + '\n';
    text += "name " + name.toUtf8().toHex() + '\n';
    return text;
}

// The tag of a private folder's name.
QByteArray tagOf(const QByteArray &entry)
{
    return entry.mid(namePrefix.size());
}

bool sameIdentity(const PrivateFolder::Identity &id, const PrivateFolder::Identity &expected, bool inodesKept)
{
    if (id.hasBirth && expected.hasBirth
        && (id.birthSeconds != expected.birthSeconds || id.birthNanoseconds != expected.birthNanoseconds))
        return false;
    // Where inode numbers may change from one mount to the next, a birth time that matches is the
    // identity; without one, the inode number is all there is.
    if (!inodesKept && id.hasBirth && expected.hasBirth)
        return true;
    return id.inode == expected.inode;
}

// The record in the lock file `lockFd` of the folder `entry` (open as `fd`, `st`) when it names that
// folder.
std::optional<PrivateFolder::Record>
recordOf(int lockFd, int fd, const QByteArray &entry, const struct stat &st, bool inodesKept)
{
    QByteArray stored(4096, '\0');
    const ssize_t n = ::pread(lockFd, stored.data(), size_t(stored.size()), 0);
    if (n <= 0)
        return std::nullopt;
    stored.truncate(n);
    if (stored.endsWith('\n'))
        stored.chop(1);
    if (!stored.startsWith(recordHeading)) {
        // The build before: the format one line and the folder's device and inode the last; the name
        // between them may itself hold line breaks. No steps.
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
                                      QString::fromUtf8(stored.mid(first + 1, last - first - 1)),
                                      std::nullopt,
                                      std::nullopt,
                                      std::nullopt};
    }
    QHash<QByteArray, QByteArray> fields;
    for (const QByteArray &line : stored.mid(recordHeading.size()).split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            fields.insert(line.left(space), line.mid(space + 1));
    }
    PrivateFolder::Record record;
    bool ok = false;
    bool heldOk = false;
    bool folderOk = false;
    record.step = stepNamed(fields.value("step").trimmed());
    record.output = identityFrom(fields.value("output"), ok);
    record.held = identityFrom(fields.value("held"), heldOk);
    const QByteArray folderField = fields.value("folder");
    const qsizetype tagStart = folderField.lastIndexOf(' ');
    const std::optional<PrivateFolder::Identity> named = identityFrom(folderField.left(tagStart), folderOk);
    const std::optional<PrivateFolder::Identity> folder = PrivateFolder::identityOf(fd, "");
    if (!ok || !heldOk || !folderOk || !record.step || !named || !folder || tagStart < 0
        || !fields.contains("name"))
        return std::nullopt;
    // The folder itself: by its inode number and birth time; where inode numbers may change from one
    // mount to the next, by its own tag and its birth time where the drive gives one.
    const bool itself
        = inodesKept ? sameIdentity(*folder, *named, true)
                     : folderField.mid(tagStart + 1) == tagOf(entry)
                           && (!folder->hasBirth || !named->hasBirth || sameIdentity(*folder, *named, false));
    if (!itself)
        return std::nullopt;
    record.format = OutputFormat::fromRawValue(QString::fromUtf8(fields.value("format")));
    record.name = QString::fromUtf8(QByteArray::fromHex(fields.value("name")));
    return record;
}

// Opens the entry `entry` of `destFd` as a folder this user may trust as a private folder of its own:
// opened without following links or waiting, this user's and open to nobody else. -1 otherwise.
int openTrusted(int destFd, const QByteArray &entry, struct stat &st)
{
    if (!PrivateFolder::hasPrivateName(entry))
        return -1;
    const int fd
        = ::openat(destFd, entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !ownAndPrivate(fd, st))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Opens the lock file of the trusted folder `fd` and locks it, when it is a plain file of this user's
// that nobody holds and that is still there. -1 otherwise. Opened without waiting: a named pipe at its
// name must not hold the request.
int lockOf(int fd)
{
    const int lockFd = ::openat(fd, lockEntry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat lock;
    if (lockFd >= 0 && ::fstat(lockFd, &lock) == 0 && S_ISREG(lock.st_mode)
        && (lock.st_uid == ::geteuid() || !keepsOwners(fd)) && ::flock(lockFd, LOCK_EX | LOCK_NB) == 0
        && ::fstat(lockFd, &lock) == 0 && lock.st_nlink > 0)
        return lockFd;
    if (lockFd >= 0)
        ::close(lockFd);
    return -1;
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

std::optional<PrivateFolder::Identity> PrivateFolder::identityOf(int dirFd, const char *entry)
{
    struct statx st;
    const int flags = AT_SYMLINK_NOFOLLOW | (*entry == '\0' ? AT_EMPTY_PATH : 0);
    if (::statx(dirFd, entry, flags, STATX_INO | STATX_BTIME, &st) != 0 || !(st.stx_mask & STATX_INO))
        return std::nullopt;
    Identity id;
    id.inode = st.stx_ino;
    if (st.stx_mask & STATX_BTIME) {
        id.hasBirth = true;
        id.birthSeconds = st.stx_btime.tv_sec;
        id.birthNanoseconds = st.stx_btime.tv_nsec;
    }
    return id;
}

PrivateFolder::PrivateFolder(int destFd, QByteArray entry, int fd, int lockFd, Record record)
    : m_destFd(destFd)
    , m_entry(std::move(entry))
    , m_fd(fd)
    , m_lockFd(lockFd)
    , m_record(std::move(record))
    , m_inodesKept(keepsOwners(fd))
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
                                                   const std::optional<Identity> &held)
{
    const auto cannotWrite = [&](int error) {
        return CommandError(QStringLiteral("Could not write into %1: %2.").arg(dest, reason(error)));
    };
    // Someone who can write into the destination may put something else at the new name between its
    // making and its opening: that is left as it is, and the output takes another tag. So does a folder
    // that a look for what killed engines left removed before it was locked here.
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
        const bool locked = lockFolder(fd);
        const std::optional<QList<FolderEntries::Entry>> inside = FolderEntries::read(fd, ".");
        const std::optional<Identity> folder = identityOf(fd, "");
        if (!locked || ::fstat(fd, &st) != 0 || st.st_nlink == 0 || !S_ISDIR(st.st_mode)
            || !ownAndPrivate(fd, st) || !inside || !inside->isEmpty() || !folder) {
            ::close(fd);
            continue;
        }
        // The folder is the one made here from now on: nobody else can reach into it.
        const int lockFd = ::openat(fd, lockEntry, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        const QByteArray record = recordText(format, name, held, *folder, tagOf(entry));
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
            if (error == ENOENT) // removed meanwhile
                continue;
            throw cannotWrite(error);
        }
        return std::unique_ptr<PrivateFolder>(
            new PrivateFolder(destFd, entry, fd, lockFd, {format, name, Step::writing, std::nullopt, held}));
    }
    throw CommandError(
        QStringLiteral("Could not write %1: the name of each private folder made for it in %2 was taken.")
            .arg(name, dest));
}

std::unique_ptr<PrivateFolder> PrivateFolder::claimDead(int destFd, const QByteArray &entry)
{
    struct stat st;
    const int fd = openTrusted(destFd, entry, st);
    if (fd < 0)
        return nullptr;
    // Locked: its run is alive (a run of the build before locks only its lock file). Unlinked
    // meanwhile: another engine put it right first.
    const int lockFd = lockFolder(fd) ? lockOf(fd) : -1;
    std::optional<Record> record;
    if (lockFd >= 0)
        record = recordOf(lockFd, fd, entry, st, keepsOwners(fd));
    if (!record) {
        if (lockFd >= 0)
            ::close(lockFd);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<PrivateFolder>(new PrivateFolder(destFd, entry, fd, lockFd, std::move(*record)));
}

bool PrivateFolder::removeIfAbandoned(int destFd, const QByteArray &entry)
{
    struct stat st;
    const int fd = openTrusted(destFd, entry, st);
    if (fd < 0)
        return false;
    bool removable = false;
    int lockFd = -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const std::optional<QList<FolderEntries::Entry>> inside = FolderEntries::read(fd, ".");
        struct stat lock;
        if (inside && inside->size() == 1 && inside->first().name == lockEntry) {
            // Killed between making its lock file and writing the record into it.
            lockFd = lockOf(fd);
            removable = lockFd >= 0 && ::fstat(lockFd, &lock) == 0 && lock.st_size == 0
                        && ::unlinkat(fd, lockEntry, 0) == 0;
        } else {
            removable = inside && inside->isEmpty();
        }
    }
    if (removable)
        removeEmptyFolder(destFd, entry, st);
    if (lockFd >= 0)
        ::close(lockFd);
    ::close(fd);
    return removable;
}

bool PrivateFolder::holds(const char *entry) const
{
    return existsAt(m_fd, entry);
}

bool PrivateFolder::same(const std::optional<Identity> &id, const std::optional<Identity> &expected) const
{
    return id && expected && sameIdentity(*id, *expected, m_inodesKept);
}

bool PrivateFolder::isOwnOutput(const char *entry, bool inside) const
{
    return same(identityOf(inside ? m_fd : m_destFd, entry), m_record.output);
}

qsizetype PrivateFolder::nameLimit() const
{
    const long limit = ::fpathconf(m_destFd, _PC_NAME_MAX);
    return limit > 0 ? qsizetype(limit) : 255;
}

QString PrivateFolder::shownPath(const char *entry) const
{
    return QFile::decodeName(m_entry) + u'/' + QFile::decodeName(entry);
}

bool PrivateFolder::writeAt(qsizetype offset, const QByteArray &field)
{
    errno = EBADF;
    return m_lockFd >= 0
           && ::pwrite(m_lockFd, field.constData(), size_t(field.size()), offset) == field.size();
}

bool PrivateFolder::recordOutput(const Identity &output)
{
    if (!writeAt(outputOffset, identityText(output)))
        return false;
    m_record.output = output;
    return true;
}

bool PrivateFolder::recordStep(Step step)
{
    if (!writeAt(stepOffset, QByteArray(stepName(step)).leftJustified(stepWidth, ' ')))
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

bool PrivateFolder::removeIfEmpty()
{
    const std::optional<QList<FolderEntries::Entry>> inside = FolderEntries::read(m_fd, ".");
    const bool onlyTheLock
        = inside && (inside->isEmpty() || (inside->size() == 1 && inside->first().name == lockEntry));
    if (!onlyTheLock) {
        letGo();
        return false;
    }
    // Unlinked before it is let go, so that nobody takes a finished run for a dead one. The folder
    // stays locked until it is gone, so that nobody takes it for an abandoned one either.
    ::unlinkat(m_fd, lockEntry, 0);
    letGo();
    struct stat st;
    if (::fstat(m_fd, &st) == 0)
        removeEmptyFolder(m_destFd, m_entry, st);
    return true;
}
