#include "TempFolder.h"

#include "CommandError.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {
std::mutex folderMutex;
QString folder;
bool removed = false;
std::atomic<qint64> counter {0};
} // namespace

QString TempFolder::path()
{
    std::lock_guard lock(folderMutex);
    if (!folder.isEmpty())
        return folder;
    if (removed)
        throw CommandError(QStringLiteral("The engine is shutting down."));
    // mkdtemp makes the folder private (0700) and unique even when a dead engine with the same process
    // id left its folder behind.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/orvane-bridge-")
                                           + QString::number(::getpid()) + QStringLiteral("-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        throw CommandError(QStringLiteral("Could not make the engine's temporary folder in %1: %2.")
                               .arg(QDir::tempPath(), QString::fromLocal8Bit(std::strerror(errno))));
    }
    folder = QFile::decodeName(pattern);
    return folder;
}

QString TempFolder::newFilePath(const QString &prefix, const QString &suffix)
{
    const QString base = path();
    return base + u'/' + prefix + u'-' + QString::number(++counter) + suffix;
}

void TempFolder::removeAll()
{
    std::lock_guard lock(folderMutex);
    removed = true;
    if (folder.isEmpty())
        return;
    QDir(folder).removeRecursively();
    folder.clear();
}
