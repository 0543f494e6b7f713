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

// A run that is only starting has made its lock file but not yet locked it and written the name.
bool justMade(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_size == 0 && std::abs(::time(nullptr) - st.st_mtime) < 60;
}

// Puts right what the dead run behind the unlocked lock file `lockFd` left in the folder `dirFd`.
// Returns false when a folder moved aside stays, as it holds what the output would not replace and
// its name is taken: the lock file then stays too, so that it is looked at again.
bool recoverRun(int dirFd, const QString &tag, int lockFd, const QList<QByteArray> &partials)
{
    QByteArray stored(4096, '\0');
    const ssize_t n = ::pread(lockFd, stored.data(), size_t(stored.size()), 0);
    // The format's raw value on a line of its own, then the output's name (older runs: the name alone).
    QString name = n > 0 ? QString::fromUtf8(stored.left(n)) : QString();
    const qsizetype lineEnd = name.indexOf(u'\n');
    const std::optional<OutputFormat> format
        = lineEnd < 0 ? std::nullopt : OutputFormat::fromRawValue(name.left(lineEnd));
    if (format)
        name.remove(0, lineEnd + 1);
    const bool nameUsable = !name.isEmpty() && !name.contains(u'/') && name != QLatin1String(".")
                            && name != QLatin1String("..");
    bool whole = true;
    const QByteArray aside = encoded(asidePrefix + tag);
    if (existsAt(dirFd, aside)) {
        // Killed between moving the old output aside and moving the new one in, or the old one could
        // not go back: it goes back unless something has taken its name since, and is removed only
        // when it holds nothing but what its output writes.
        if (!nameUsable || !moveUnlessTaken(dirFd, aside, encoded(name))) {
            if (!format || !ExistingOutput::obstacle(dirFd, name, *format, aside))
                FolderEntries::removeTree(dirFd, aside);
            else
                whole = false;
        }
    }
    const QByteArray partial = encoded(partialPrefix + tag + u'-');
    for (const QByteArray &entry : partials) {
        if (entry.startsWith(partial))
            FolderEntries::removeTree(dirFd, entry);
    }
    return whole;
}

} // namespace

QString PartialOutput::withoutHiddenNames(QString text)
{
    static const QRegularExpression hidden(QStringLiteral("\\.orvane-partial-[0-9]+-[0-9a-f]{12}-"));
    return text.remove(hidden);
}

void PartialOutput::recoverLeftovers(const QString &dest)
{
    const int dirFd = ::open(encoded(dest).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    // The folder is read once for lock files only, so that a folder where no run died costs no more
    // than that one pass: this runs with every check of the names, which may come with every keystroke.
    const QList<QByteArray> locks = namesIn(dirFd, lockPrefix);
    std::optional<QList<QByteArray>> partials;
    for (const QByteArray &entry : locks) {
        const QString tag = QFile::decodeName(entry.mid(lockPrefix.size()));
        if (!isTag(tag))
            continue;
        const int fd = ::openat(dirFd, entry.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat st;
        // Locked: its run is alive. Unlinked meanwhile: another engine put it right first. Anything but
        // a plain file was never made by a run.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
            && st.st_nlink > 0 && !justMade(fd)) {
            if (!partials)
                partials = namesIn(dirFd, partialPrefix);
            if (recoverRun(dirFd, tag, fd, *partials))
                ::unlinkat(dirFd, entry.constData(), 0);
        }
        ::close(fd);
    }
    ::close(dirFd);
}

void PartialOutput::removeUnfinished()
{
    std::lock_guard lock(registryMutex);
    closing = true;
    for (PartialOutput *output : live) {
        if (!output->m_committed) {
            FolderEntries::removeTree(output->m_dirFd, output->m_tempName);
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
    , m_tag(makeTag())
    , m_lockName(encoded(lockPrefix + m_tag))
    , m_tempName(encoded(partialName(m_tag, name)))
    , m_finalName(encoded(name))
    , m_temp(dest + u'/' + QFile::decodeName(m_tempName))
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
    m_lockFd = ::openat(
        m_dirFd, m_lockName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    const int error = errno;
    if (m_lockFd < 0 || ::flock(m_lockFd, LOCK_EX) != 0) {
        release();
        throw CommandError(QStringLiteral("Could not write into %1: %2.").arg(dest, reason(error)));
    }
    const QByteArray stored = format.rawValue().toUtf8() + '\n' + name.toUtf8();
    if (::write(m_lockFd, stored.constData(), size_t(stored.size())) != stored.size()) {
        const int writeError = errno;
        release();
        throw CommandError(QStringLiteral("Could not write into %1: %2.").arg(dest, reason(writeError)));
    }
    if (format.frameDigits() > 0 && ::mkdirat(m_dirFd, m_tempName.constData(), 0777) != 0) {
        const int mkdirError = errno;
        release();
        throw CommandError(
            QStringLiteral("Could not create the folder %1 in %2: %3.").arg(name, dest, reason(mkdirError)));
    }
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
        FolderEntries::removeTree(m_dirFd, m_tempName);
    if (m_lockFd >= 0) {
        // Unlinked before it is unlocked, so nobody takes a finished output for a dead run's; kept
        // while a folder moved aside could not go back, so the next look puts it right.
        if (!m_asideKept)
            ::unlinkat(m_dirFd, m_lockName.constData(), 0);
        ::close(m_lockFd);
        m_lockFd = -1;
    }
    ::close(m_dirFd);
    m_dirFd = -1;
}

void PartialOutput::requireDestinationInPlace() const
{
    struct stat held = {};
    struct stat named = {};
    if (::fstat(m_dirFd, &held) == 0 && ::stat(encoded(m_dest).constData(), &named) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        return;
    // The output stands complete in the folder held open, but that folder is no longer the destination
    // the run was given: the row fails, and its output goes with the folder's other hidden names.
    throw CommandError(
        QStringLiteral("Could not move %1 into place: the destination %2 was %3 while it was written.")
            .arg(m_name,
                 m_dest,
                 held.st_nlink == 0 ? QStringLiteral("removed") : QStringLiteral("moved or renamed")));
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
        // What stands at the name now, which may have changed since the row began.
        if (const std::optional<QString> obstacle = ExistingOutput::obstacle(m_dirFd, m_name, m_format))
            throw CommandError(*obstacle);
        if (!existsAt(m_dirFd, m_finalName)) {
            if (!moveUnlessTaken(m_dirFd, m_tempName, m_finalName))
                throw CommandError(
                    QStringLiteral("Could not move %1 into place: %2.").arg(m_name, reason(errno)));
            m_committed = true;
            return false;
        }
        // A file replaces a file (or a link) in one atomic step.
        if (m_format.frameDigits() == 0) {
            if (::renameat(m_dirFd, m_tempName.constData(), m_dirFd, m_finalName.constData()) != 0)
                throw CommandError(
                    QStringLiteral("Could not move %1 into place: %2.").arg(m_name, reason(errno)));
            m_committed = true;
            return true;
        }
        replaceFolder(aside);
    }
    FolderEntries::removeTree(m_dirFd, aside);
    return true;
}

// A folder is first moved aside, so it stays whole until the new one is in place, and is put back when
// the move fails. Should the engine die between the two moves, the next run puts the old one back (the
// lock file names it). Called under the registry's lock.
void PartialOutput::replaceFolder(const QByteArray &aside)
{
    if (::renameat(m_dirFd, m_finalName.constData(), m_dirFd, aside.constData()) != 0)
        throw CommandError(
            QStringLiteral("Could not replace the existing %1: %2.").arg(m_name, reason(errno)));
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
