#include "PartialOutput.h"

#include "ExistingOutput.h"
#include "core/CommandError.h"
#include "core/FolderEntries.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString lockPrefix = QStringLiteral(".orvane-run-");
const QString partialPrefix = QStringLiteral(".orvane-partial-");
const QString asidePrefix = QStringLiteral(".orvane-replaced-");

// The outputs of this process under construction, for the way out.
std::mutex registryMutex;
std::set<PartialOutput *> live;
bool closing = false;

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray encoded(const QString &name)
{
    return QFile::encodeName(name);
}

bool existsAt(int dirFd, const QByteArray &name)
{
    struct stat st;
    return ::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The names in the folder `dirFd` that begin with `prefix`.
QList<QByteArray> namesIn(int dirFd, const QString &prefix)
{
    QList<QByteArray> names;
    const QByteArray start = prefix.toLatin1();
    for (const FolderEntries::Entry &entry :
         FolderEntries::read(dirFd, ".").value_or(QList<FolderEntries::Entry>())) {
        if (entry.name.startsWith(start))
            names.append(entry.name);
    }
    return names;
}

// Moves `from` to `to` in the folder `dirFd` unless something is at `to`.
bool moveUnlessTaken(int dirFd, const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(dirFd, from.constData(), dirFd, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system that cannot refuse to replace: look first.
    if (errno != EINVAL)
        return false;
    if (existsAt(dirFd, to)) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(dirFd, from.constData(), dirFd, to.constData()) == 0;
}

// Unique per process and per output: two engines (also on two machines sharing the folder) never
// pick the same one.
QString makeTag()
{
    return QStringLiteral("%1-%2")
        .arg(::getpid())
        .arg(QRandomGenerator::system()->generate64() & 0xffffffffffffULL, 12, 16, QLatin1Char('0'));
}

bool isTag(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+-[0-9a-f]{12}$"));
    return pattern.match(text).hasMatch();
}

// The temporary of `name`: the prefix, the tag and the name, or a digest of the name when that would
// pass the longest name a folder entry can have, so any name that fits as the output also has one.
QString partialName(const QString &tag, const QString &name)
{
    constexpr qsizetype longestEntry = 255;
    const QString plain = partialPrefix + tag + u'-' + name;
    if (QFile::encodeName(plain).size() <= longestEntry)
        return plain;
    return partialPrefix + tag + u'-'
           + QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// The mode a file or folder made by this process gets: the user's umask applied to `mode`. Read from
// the process's status, as setting the umask to learn it would race with other threads.
mode_t withUmask(mode_t mode)
{
    static const mode_t mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                bool ok = false;
                const uint value = line.startsWith("Umask:") ? line.mid(6).trimmed().toUInt(&ok, 8) : 0;
                if (ok)
                    return mode_t(value);
            }
        }
        return mode_t(022);
    }();
    return mode & ~mask;
}

// A run that is only starting has made its lock file but not yet locked it and written the name.
bool justMade(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_size == 0 && std::abs(::time(nullptr) - st.st_mtime) < 60;
}

// What a run's lock file says: the format's raw value, the output's name and the identity of the
// temporary it made, a line each. Older runs wrote the format and the name, or the name alone.
struct LockRecord
{
    std::optional<OutputFormat> format;
    QString name;
    std::optional<std::pair<dev_t, ino_t>> temporary;

    bool nameUsable() const
    {
        return !name.isEmpty() && !name.contains(u'/') && name != QLatin1String(".")
               && name != QLatin1String("..");
    }
};

LockRecord readLock(int lockFd)
{
    QByteArray stored(4096, '\0');
    const ssize_t n = ::pread(lockFd, stored.data(), size_t(stored.size()), 0);
    LockRecord record;
    if (n <= 0)
        return record;
    stored.truncate(n);
    QList<QByteArray> lines = stored.split('\n');
    record.format
        = lines.size() >= 2 ? OutputFormat::fromRawValue(QString::fromUtf8(lines[0])) : std::nullopt;
    if (!record.format) {
        record.name = QString::fromUtf8(stored);
        return record;
    }
    record.name = QString::fromUtf8(lines[1]);
    if (lines.size() >= 3) {
        const QList<QByteArray> id = lines[2].split(' ');
        bool devOk = false;
        bool inoOk = false;
        if (id.size() == 2) {
            const qulonglong dev = id[0].toULongLong(&devOk);
            const qulonglong ino = id[1].toULongLong(&inoOk);
            if (devOk && inoOk)
                record.temporary = std::make_pair(dev_t(dev), ino_t(ino));
        }
    }
    return record;
}

// Whether the entry `name` of `dirFd` is the temporary the run of `record` made: the one its lock file
// names, or, where it names none (it died before it could), one of this user's.
bool madeByRun(int dirFd, const QByteArray &name, const LockRecord &record)
{
    struct stat st;
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (record.temporary)
        return st.st_dev == record.temporary->first && st.st_ino == record.temporary->second;
    return st.st_uid == ::geteuid() && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

// Moves the entry `from` of `dirFd` to "<name> (kept)" (or "<name> (kept 2)" …), a name nobody has.
// Returns the name it took, nothing when it could not be moved.
std::optional<QString> moveToVisibleName(int dirFd, const QByteArray &from, const QString &name)
{
    const QString base
        = name.isEmpty() || name.contains(u'/') || name.startsWith(u'.') ? QStringLiteral("Orvane") : name;
    for (int n = 1; n < 100; ++n) {
        const QString visible = n == 1 ? QStringLiteral("%1 (kept)").arg(base)
                                       : QStringLiteral("%1 (kept %2)").arg(base).arg(n);
        if (moveUnlessTaken(dirFd, from, encoded(visible)))
            return visible;
        if (errno != EEXIST && errno != ENOTEMPTY)
            return std::nullopt;
    }
    return std::nullopt;
}

// The old output moved aside by the run of `record` is removed where it is the output's own; what is
// not stays, under a visible name. Returns false when something of it is still hidden; adds to `notes`.
bool removeReplacedFolder(
    int dirFd, const QByteArray &aside, const QString &name, const OutputFormat &format, QStringList &notes)
{
    const QStringList kept = ExistingOutput::removeOwn(dirFd, aside, name, format);
    if (kept.isEmpty())
        return true;
    const std::optional<QString> visible = moveToVisibleName(dirFd, aside, name);
    if (!visible)
        return false;
    notes.append(QStringLiteral("Kept %1 from the earlier %2 in %3.")
                     .arg(ExistingOutput::someNames(kept), name, *visible));
    return true;
}

// Puts right what the dead run behind the unlocked lock file `lockFd` left in the folder `dirFd`.
// Returns false when something it made is still hidden: the lock file then stays too, so that it is
// looked at again.
bool recoverRun(
    int dirFd, const QString &tag, int lockFd, const QList<QByteArray> &partials, QStringList &notes)
{
    const LockRecord record = readLock(lockFd);
    const QByteArray partialStart = encoded(partialPrefix + tag + u'-');
    QList<QByteArray> own;
    for (const QByteArray &entry : partials) {
        if (entry.startsWith(partialStart) && madeByRun(dirFd, entry, record))
            own.append(entry);
    }
    bool whole = true;
    const QByteArray aside = encoded(asidePrefix + tag);
    struct stat st;
    if (::fstatat(dirFd, aside.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        // Killed between moving the old output aside and moving the new one in (its temporary is still
        // there), or while the old one was being removed once the new one stood at the name. In the
        // first case it goes back; in the second it is never put back, only removed as far as it is
        // the output's own. A record without a format cannot tell what is its own: nothing is removed.
        const bool newOneMovedIn = own.isEmpty() && record.format;
        if (newOneMovedIn) {
            whole = removeReplacedFolder(dirFd, aside, record.name, *record.format, notes);
        } else if (!record.nameUsable() || !moveUnlessTaken(dirFd, aside, encoded(record.name))) {
            const std::optional<QString> visible = moveToVisibleName(dirFd, aside, record.name);
            if (visible)
                notes.append(QStringLiteral("The earlier %1 could not go back to its name: it is in %2.")
                                 .arg(record.name, *visible));
            whole = visible.has_value();
        }
    }
    for (const QByteArray &entry : own)
        FolderEntries::removeTree(dirFd, entry);
    return whole;
}

} // namespace

QString PartialOutput::withoutHiddenNames(QString text)
{
    static const QRegularExpression hidden(QStringLiteral("\\.orvane-partial-[0-9]+-[0-9a-f]{12}-"));
    return text.remove(hidden);
}

QStringList PartialOutput::recoverLeftovers(const QString &dest)
{
    QStringList notes;
    const int dirFd = ::open(encoded(dest).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return notes;
    // The folder is read once for lock files only, so that a folder where no run died costs no more
    // than that one pass: this runs with every check of the names, which may come with every keystroke.
    const QList<QByteArray> locks = namesIn(dirFd, lockPrefix);
    std::optional<QList<QByteArray>> partials;
    for (const QByteArray &entry : locks) {
        const QString tag = QFile::decodeName(entry.mid(lockPrefix.size()));
        if (!isTag(tag))
            continue;
        // Opened without waiting: a named pipe at the name must not hold the request.
        const int fd = ::openat(dirFd, entry.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st;
        // Only a plain file of this user's was made by one of its runs; anything else (another
        // user's, a pipe) is passed over. Locked: its run is alive. Unlinked meanwhile: another engine
        // put it right first.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0
            && !justMade(fd)) {
            if (!partials)
                partials = namesIn(dirFd, partialPrefix);
            if (recoverRun(dirFd, tag, fd, *partials, notes))
                ::unlinkat(dirFd, entry.constData(), 0);
        }
        ::close(fd);
    }
    ::close(dirFd);
    return notes;
}

void PartialOutput::removeUnfinished()
{
    std::lock_guard lock(registryMutex);
    closing = true;
    for (PartialOutput *output : live) {
        if (!output->m_committed) {
            output->removeTemporary();
            // A writer still at work may have added to it meanwhile: then the lock file stays, and the
            // next run or check of names in that folder removes what is left.
            if (existsAt(output->m_dirFd, output->m_tempName))
                continue;
        }
        // A finished output is in place already; its lock file goes as well, unless the old output it
        // replaced is still being removed (or could not go back): the next look finishes that.
        if (output->m_asideKept || existsAt(output->m_dirFd, encoded(asidePrefix + output->m_tag)))
            continue;
        ::unlinkat(output->m_dirFd, output->m_lockName.constData(), 0);
    }
}

PartialOutput::PartialOutput(const QString &dest, const QString &name, const OutputFormat &format)
    : m_dest(dest)
    , m_name(name)
    , m_format(format)
    , m_finalName(encoded(name))
    , m_final(dest + u'/' + name)
{
    m_dirFd = ::open(encoded(dest).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_dirFd < 0)
        throw CommandError(QStringLiteral("Could not write into %1: %2.").arg(dest, reason(errno)));
    {
        std::lock_guard lock(registryMutex);
        if (closing) {
            ::close(m_dirFd);
            throw CommandError(QStringLiteral("The engine is shutting down."));
        }
        live.insert(this);
    }
    try {
        // Someone who can write into the destination sees the tag as soon as the lock file is there
        // and may put something at the temporary's name first: the output then takes another tag.
        for (int attempt = 1;; ++attempt) {
            m_tag = makeTag();
            m_lockName = encoded(lockPrefix + m_tag);
            m_tempName = encoded(partialName(m_tag, name));
            makeLock();
            if (makeTemporary() || attempt == 5)
                break;
            ::unlinkat(m_dirFd, m_lockName.constData(), 0);
            ::close(m_lockFd);
            m_lockFd = -1;
        }
    } catch (...) {
        release();
        throw;
    }
    if (m_tempFd < 0) {
        release();
        throw CommandError(
            QStringLiteral("Could not write %1: its temporary name was taken each time.").arg(name));
    }
}

void PartialOutput::makeLock()
{
    m_lockFd = ::openat(
        m_dirFd, m_lockName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0 || ::flock(m_lockFd, LOCK_EX) != 0)
        throw CommandError(QStringLiteral("Could not write into %1: %2.").arg(m_dest, reason(errno)));
    const QByteArray stored = m_format.rawValue().toUtf8() + '\n' + m_name.toUtf8();
    if (::write(m_lockFd, stored.constData(), size_t(stored.size())) != stored.size())
        throw CommandError(QStringLiteral("Could not write into %1: %2.").arg(m_dest, reason(errno)));
}

// The temporary is made new, open to this user only (others who can write into the destination can
// neither write into it nor plant links in it), and kept open: the writer writes through that open
// file or folder, whatever is renamed around it. Its identity goes into the lock file, so that
// recovery removes this temporary and nothing put at its name instead.
bool PartialOutput::makeTemporary()
{
    const bool folder = m_format.frameDigits() > 0;
    if (folder) {
        if (::mkdirat(m_dirFd, m_tempName.constData(), 0700) != 0) {
            if (errno == EEXIST)
                return false;
            throw CommandError(QStringLiteral("Could not create the folder %1 in %2: %3.")
                                   .arg(m_name, m_dest, reason(errno)));
        }
        m_tempFd = ::openat(m_dirFd, m_tempName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } else {
        m_tempFd = ::openat(
            m_dirFd, m_tempName.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_tempFd < 0 && errno == EEXIST)
            return false;
    }
    // A folder is opened by its name just after it was made: it must be owned as the lock file made
    // here is (on a file system without owners of its own, both show the same owner), or someone put
    // another folder in its place meanwhile.
    struct stat st = {};
    struct stat lock = {};
    const int error = m_tempFd < 0                                                  ? errno
                      : ::fstat(m_tempFd, &st) || ::fstat(m_lockFd, &lock)          ? errno
                      : !S_ISDIR(st.st_mode) != !folder || st.st_uid != lock.st_uid ? EPERM
                                                                                    : 0;
    if (error != 0) {
        // A folder made here that could not be opened is still empty.
        if (folder && m_tempFd < 0)
            ::unlinkat(m_dirFd, m_tempName.constData(), AT_REMOVEDIR);
        if (folder)
            throw CommandError(QStringLiteral("Could not create the folder %1 in %2: %3.")
                                   .arg(m_name, m_dest, reason(error)));
        throw CommandError(QStringLiteral("Could not write %1: %2.").arg(m_name, reason(error)));
    }
    m_tempDev = st.st_dev;
    m_tempIno = st.st_ino;
    const QByteArray identity
        = '\n' + QByteArray::number(qulonglong(st.st_dev)) + ' ' + QByteArray::number(qulonglong(st.st_ino));
    if (::write(m_lockFd, identity.constData(), size_t(identity.size())) != identity.size())
        throw CommandError(QStringLiteral("Could not write into %1: %2.").arg(m_dest, reason(errno)));
    return true;
}

PartialOutput::~PartialOutput()
{
    release();
}

void PartialOutput::release()
{
    // Under the registry's lock from start to end: the way out takes that lock before the process ends,
    // so it never ends one half-way (the output removed, its lock file left behind).
    std::lock_guard lock(registryMutex);
    if (!live.erase(this))
        return; // already released
    if (!m_committed)
        removeTemporary();
    if (m_tempFd >= 0)
        ::close(m_tempFd);
    m_tempFd = -1;
    if (m_lockFd >= 0) {
        // Unlinked before it is unlocked, so nobody takes a finished output for a dead run's; kept
        // while an old output moved aside is still there, so the next look puts it right.
        if (!m_asideKept)
            ::unlinkat(m_dirFd, m_lockName.constData(), 0);
        ::close(m_lockFd);
        m_lockFd = -1;
    }
    ::close(m_dirFd);
    m_dirFd = -1;
}

// Only the temporary made here: whatever someone put at its name instead is not this output's.
void PartialOutput::removeTemporary()
{
    struct stat st;
    if (m_tempIno != 0 && ::fstatat(m_dirFd, m_tempName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && st.st_dev == m_tempDev && st.st_ino == m_tempIno)
        FolderEntries::removeTree(m_dirFd, m_tempName);
}

std::optional<QString> PartialOutput::destinationLost() const
{
    struct stat held = {};
    struct stat named = {};
    if (::fstat(m_dirFd, &held) == 0 && ::stat(encoded(m_dest).constData(), &named) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino && held.st_nlink > 0)
        return std::nullopt;
    return QStringLiteral("Could not move %1 into place: the destination %2 was %3 while it was written.")
        .arg(m_name,
             m_dest,
             held.st_nlink == 0 ? QStringLiteral("removed") : QStringLiteral("moved or renamed"));
}

void PartialOutput::requireDestinationInPlace() const
{
    // The output stands complete in the folder held open, but that folder is no longer the destination
    // the run was given: the row fails, and its output goes with the folder's other hidden names.
    if (const std::optional<QString> lost = destinationLost())
        throw CommandError(*lost);
}

bool PartialOutput::commit()
{
    const QByteArray aside = encoded(asidePrefix + m_tag);
    {
        // The way out waits for the moves, so it never removes an output that is half moved.
        std::lock_guard lock(registryMutex);
        if (closing)
            throw CommandError(QStringLiteral("The engine is shutting down."));
        requireDestinationInPlace();
        // Only the temporary made here moves into place: anything put at its name meanwhile stays
        // hidden and is removed with it.
        struct stat st;
        if (::fstatat(m_dirFd, m_tempName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || st.st_dev != m_tempDev || st.st_ino != m_tempIno)
            throw CommandError(
                QStringLiteral("Could not move %1 into place: its unfinished output was taken away.")
                    .arg(m_name));
        // What stands at the name now, which may have changed since the row began.
        if (const std::optional<QString> obstacle = ExistingOutput::obstacle(m_dirFd, m_name, m_format))
            throw CommandError(*obstacle);
        if (!existsAt(m_dirFd, m_finalName)) {
            if (!moveUnlessTaken(m_dirFd, m_tempName, m_finalName))
                throw CommandError(
                    QStringLiteral("Could not move %1 into place: %2.").arg(m_name, reason(errno)));
            m_committed = true;
            openToTheUser();
            return false;
        }
        // A file replaces a file (or a link) in one atomic step.
        if (m_format.frameDigits() == 0) {
            if (::renameat(m_dirFd, m_tempName.constData(), m_dirFd, m_finalName.constData()) != 0)
                throw CommandError(
                    QStringLiteral("Could not move %1 into place: %2.").arg(m_name, reason(errno)));
            m_committed = true;
            openToTheUser();
            return true;
        }
        replaceFolder(aside);
        openToTheUser();
    }
    removeReplaced(aside);
    return true;
}

// Only once in place does the output get the mode the user's umask gives (a folder keeps the group
// bit a shared destination handed it), so nobody else could write into it while it was written.
void PartialOutput::openToTheUser()
{
    struct stat st;
    if (::fstat(m_tempFd, &st) != 0)
        return;
    const bool folder = S_ISDIR(st.st_mode);
    ::fchmod(m_tempFd, withUmask(folder ? 0777 : 0666) | (folder ? st.st_mode & S_ISGID : 0));
}

// A folder is first moved aside, so it stays whole until the new one is in place, and is put back when
// the move fails. Should the engine die between the two moves, the next run puts the old one back (its
// temporary is still there); should it die after, the next run only finishes removing the old one.
// Called under the registry's lock.
void PartialOutput::replaceFolder(const QByteArray &aside)
{
    if (::renameat(m_dirFd, m_finalName.constData(), m_dirFd, aside.constData()) != 0)
        throw CommandError(
            QStringLiteral("Could not replace the existing %1: %2.").arg(m_name, reason(errno)));
    m_asideKept = true;
    // Looked at again where nobody adds to it by its name any more: anything put into it since the
    // last look keeps it.
    if (const std::optional<QString> obstacle = ExistingOutput::obstacle(m_dirFd, m_name, m_format, aside)) {
        m_asideKept = !moveUnlessTaken(m_dirFd, aside, m_finalName);
        throw CommandError(*obstacle);
    }
    if (!moveUnlessTaken(m_dirFd, m_tempName, m_finalName)) {
        const int error = errno;
        m_asideKept = !moveUnlessTaken(m_dirFd, aside, m_finalName);
        throw CommandError(QStringLiteral("Could not move %1 into place: %2.").arg(m_name, reason(error)));
    }
    m_committed = true;
}

// The old output goes frame by frame: whatever else was put into it while it was replaced (a program
// still writing into it) stays, in a visible folder that the log names. Should that fail too, the lock
// file stays and the next look in this folder tries again.
void PartialOutput::removeReplaced(const QByteArray &aside)
{
    QStringList notes;
    const bool gone = removeReplacedFolder(m_dirFd, aside, m_name, m_format, notes);
    m_keptNote = notes.join(u' ');
    std::lock_guard lock(registryMutex);
    m_asideKept = !gone;
}
