#include "PartialOutput.h"

#include "core/CommandError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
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

bool exists(const QString &path)
{
    std::error_code ec;
    return std::filesystem::symlink_status(path.toStdString(), ec).type()
               != std::filesystem::file_type::not_found
           && !ec;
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

// Puts right what the dead run behind the unlocked lock file `lockFd` left in dest.
void recoverRun(const QString &dest, const QString &tag, int lockFd, const QStringList &entries)
{
    QByteArray stored(4096, '\0');
    const ssize_t n = ::pread(lockFd, stored.data(), size_t(stored.size()), 0);
    const QString name = n > 0 ? QString::fromUtf8(stored.left(n)) : QString();
    const bool nameUsable = !name.isEmpty() && !name.contains(u'/') && name != QLatin1String(".")
                            && name != QLatin1String("..");
    const QString aside = dest + u'/' + asidePrefix + tag;
    if (exists(aside)) {
        // Killed between moving the old output aside and moving the new one in: the old one goes back
        // unless something has taken its name since.
        const QString final = dest + u'/' + name;
        if (!nameUsable || exists(final)
            || std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(final).constData()) != 0)
            PartialOutput::removeTree(aside);
    }
    const QString partial = partialPrefix + tag + u'-';
    for (const QString &entry : entries) {
        if (entry.startsWith(partial))
            PartialOutput::removeTree(dest + u'/' + entry);
    }
}

} // namespace

void PartialOutput::removeTree(const QString &path)
{
    std::error_code ec;
    std::filesystem::remove_all(path.toStdString(), ec);
}

QString PartialOutput::withoutHiddenNames(QString text)
{
    static const QRegularExpression hidden(QStringLiteral("\\.orvane-partial-[0-9]+-[0-9a-f]{12}-"));
    return text.remove(hidden);
}

void PartialOutput::recoverLeftovers(const QString &dest)
{
    // The folder is read once for lock files only, so that a folder where no run died costs no more
    // than that one pass: this runs with every check of the names, which may come with every keystroke.
    QStringList locks;
    if (DIR *dir = ::opendir(QFile::encodeName(dest).constData())) {
        const QByteArray prefix = lockPrefix.toLatin1();
        while (const dirent *entry = ::readdir(dir)) {
            if (std::strncmp(entry->d_name, prefix.constData(), size_t(prefix.size())) == 0)
                locks.append(QFile::decodeName(entry->d_name));
        }
        ::closedir(dir);
    }
    QStringList entries;
    for (const QString &entry : std::as_const(locks)) {
        if (!isTag(entry.mid(lockPrefix.size())))
            continue;
        const QString lockPath = dest + u'/' + entry;
        const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat st;
        // Locked: its run is alive. Unlinked meanwhile: another engine put it right first. Anything but
        // a plain file was never made by a run.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
            && st.st_nlink > 0 && !justMade(fd)) {
            if (entries.isEmpty())
                entries = QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                               | QDir::NoDotAndDotDot);
            recoverRun(dest, entry.mid(lockPrefix.size()), fd, entries);
            ::unlink(QFile::encodeName(lockPath).constData());
        }
        ::close(fd);
    }
}

void PartialOutput::removeUnfinished()
{
    std::lock_guard lock(registryMutex);
    closing = true;
    for (PartialOutput *output : live) {
        if (!output->m_committed) {
            removeTree(output->m_temp);
            // A writer still at work may have added to it meanwhile: then the lock file stays, and the
            // next run or check of names in that folder removes what is left.
            if (exists(output->m_temp))
                continue;
        }
        // A finished output is in place already; its lock file goes as well.
        ::unlink(QFile::encodeName(output->m_lockPath).constData());
    }
}

PartialOutput::PartialOutput(const QString &dest, const QString &name, bool folder)
    : m_dest(dest)
    , m_name(name)
    , m_tag(makeTag())
    , m_lockPath(dest + u'/' + lockPrefix + m_tag)
    , m_temp(dest + u'/' + partialName(m_tag, name))
    , m_final(dest + u'/' + name)
    , m_folder(folder)
{
    {
        std::lock_guard lock(registryMutex);
        if (closing)
            throw CommandError(QStringLiteral("The engine is shutting down."));
        live.insert(this);
    }
    m_lockFd = ::open(QFile::encodeName(m_lockPath).constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      0600);
    const int error = errno;
    if (m_lockFd < 0 || ::flock(m_lockFd, LOCK_EX) != 0) {
        release();
        throw CommandError(QStringLiteral("Could not write into %1: %2.").arg(dest, reason(error)));
    }
    const QByteArray stored = name.toUtf8();
    if (::write(m_lockFd, stored.constData(), size_t(stored.size())) != stored.size()) {
        const int writeError = errno;
        release();
        throw CommandError(QStringLiteral("Could not write into %1: %2.").arg(dest, reason(writeError)));
    }
    if (folder) {
        std::error_code ec;
        if (!std::filesystem::create_directory(m_temp.toStdString(), ec)) {
            release();
            throw CommandError(QStringLiteral("Could not create the folder %1 in %2: %3.")
                                   .arg(name, dest, QString::fromLocal8Bit(ec.message().c_str())));
        }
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
        removeTree(m_temp);
    if (m_lockFd >= 0) {
        // Unlinked before it is unlocked, so nobody takes a finished output for a dead run's.
        ::unlink(QFile::encodeName(m_lockPath).constData());
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

bool PartialOutput::commit()
{
    const QByteArray temp = QFile::encodeName(m_temp);
    const QByteArray final = QFile::encodeName(m_final);
    const QString aside = m_dest + u'/' + asidePrefix + m_tag;
    const QByteArray asideName = QFile::encodeName(aside);
    {
        // The way out waits for the moves, so it never removes an output that is half moved.
        std::lock_guard lock(registryMutex);
        if (closing)
            throw CommandError(QStringLiteral("The engine is shutting down."));
        const bool replacing = exists(m_final);
        // A file replaces a file in one atomic step.
        if (!replacing || (!m_folder && !QFileInfo(m_final).isDir() && !QFileInfo(m_final).isSymLink())) {
            if (std::rename(temp.constData(), final.constData()) != 0)
                throw CommandError(
                    QStringLiteral("Could not move %1 into place: %2.").arg(m_name, reason(errno)));
            m_committed = true;
            return replacing;
        }
        // A folder (or an output of the other kind) is first moved aside, so it stays whole until the
        // new one is in place, and is put back when the move fails. Should the engine die between the
        // two moves, the next run puts the old one back (the lock file names it).
        if (std::rename(final.constData(), asideName.constData()) != 0)
            throw CommandError(
                QStringLiteral("Could not replace the existing %1: %2.").arg(m_name, reason(errno)));
        if (std::rename(temp.constData(), final.constData()) != 0) {
            const int error = errno;
            std::rename(asideName.constData(), final.constData());
            throw CommandError(
                QStringLiteral("Could not move %1 into place: %2.").arg(m_name, reason(error)));
        }
        m_committed = true;
    }
    removeTree(aside);
    return true;
}
