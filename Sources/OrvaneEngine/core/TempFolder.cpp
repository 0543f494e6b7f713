#include "TempFolder.h"

#include "CommandError.h"
#include "FolderEntries.h"

#include <QDir>
#include <QFile>

#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::mutex folderMutex;
QString folder;
int lockFd = -1;
bool removed = false;
std::atomic<qint64> counter {0};

const char lockName[] = "lock";

// Whether the engine that made the folder `name` (in the folder `baseFd`) has ended.
bool engineEnded(int baseFd, const QByteArray &name, qint64 pid)
{
    // Opened without waiting, and only a plain file counts: a named pipe at that name would otherwise
    // hold every engine's start for ever.
    const int fd = ::openat(
        baseFd, (name + '/' + lockName).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        // A live engine holds its lock for as long as it runs; the lock is dropped with the process
        // however it ends.
        struct stat st;
        const bool ended
            = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return ended;
    }
    // No lock file: a folder its engine has only just made (it is about to lock it), or one from an
    // engine that ended before it could. Only the process itself tells them apart; a process id taken
    // again since keeps the folder, never the reverse.
    return errno == ENOENT && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}
} // namespace

QString TempFolder::base()
{
    // TMPDIR only when it names an existing folder by an absolute path, as other programs take it: a
    // relative one would put the folder wherever the engine was started.
    const QByteArray given = qgetenv("TMPDIR");
    struct stat st;
    if (given.startsWith('/') && ::stat(given.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return QDir::cleanPath(QFile::decodeName(given));
    return QStringLiteral("/tmp");
}

QString TempFolder::path()
{
    std::lock_guard lock(folderMutex);
    if (!folder.isEmpty())
        return folder;
    if (removed)
        throw CommandError(QStringLiteral("The engine is shutting down."));
    // mkdtemp makes the folder private (0700) and unique even when a dead engine with the same process
    // id left its folder behind.
    const QString in = base();
    QByteArray pattern = QFile::encodeName(in + QStringLiteral("/orvane-bridge-")
                                           + QString::number(::getpid()) + QStringLiteral("-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        throw CommandError(QStringLiteral("Could not make the engine's temporary folder in %1: %2.")
                               .arg(in, QString::fromLocal8Bit(std::strerror(errno))));
    }
    folder = QFile::decodeName(pattern);
    // The lock file is locked before it takes its name, so whoever finds "lock" unlocked knows its
    // engine has ended. Without one the folder is told apart by the process id in its name.
    const QByteArray making = pattern + "/lock-making";
    lockFd = ::open(making.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd >= 0
        && (::flock(lockFd, LOCK_EX) != 0
            || ::rename(making.constData(), (pattern + '/' + lockName).constData()) != 0)) {
        ::unlink(making.constData());
        ::close(lockFd);
        lockFd = -1;
    }
    return folder;
}

QString TempFolder::newFilePath(const QString &prefix, const QString &suffix)
{
    const QString base = path();
    return base + u'/' + prefix + u'-' + QString::number(++counter) + suffix;
}

void TempFolder::sweepDeadEngines()
{
    const int baseFd = ::open(QFile::encodeName(base()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0)
        return;
    static const QRegularExpression made(QStringLiteral("^orvane-bridge-([0-9]+)-[A-Za-z0-9]{6}$"));
    for (const FolderEntries::Entry &entry :
         FolderEntries::read(baseFd, ".").value_or(QList<FolderEntries::Entry>())) {
        const QRegularExpressionMatch match = made.match(QString::fromLatin1(entry.name));
        struct stat st;
        // This engine's own folder, should it exist already, holds its lock and so counts as live.
        if (!match.hasMatch() || ::fstatat(baseFd, entry.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (engineEnded(baseFd, entry.name, match.captured(1).toLongLong()))
            FolderEntries::removeTree(baseFd, entry.name);
    }
    ::close(baseFd);
}

void TempFolder::removeAll()
{
    std::lock_guard lock(folderMutex);
    removed = true;
    if (folder.isEmpty())
        return;
    QDir(folder).removeRecursively();
    folder.clear();
    if (lockFd >= 0)
        ::close(lockFd);
    lockFd = -1;
}
