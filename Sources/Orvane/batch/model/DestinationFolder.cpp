/*
 * Handles the destination folder: its default path, the stored choice, the listing and its
 * summary, showing it in the file manager, the rules and texts for clearing it, the move to the
 * Trash on a worker thread, and the watch. setUrl is the one place the folder changes. It re-arms
 * the watcher before emitting urlChanged, so listeners already find the watch on the new path.
 * load and choose both go through setUrl, but only choose writes the setting. clear lists the
 * folder and checks the refusal before it awaits the move.
 */
#include "DestinationFolder.h"
#include "Orvane/platform/FileManager.h"
#include "Orvane/platform/SettingsStore.h"
#include "Orvane/platform/Trash.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace {

QString itemCount(qsizetype count)
{
    // Zero is plural too: 0 gives "0 items", 1 gives "1 item" and 3 gives "3 items".
    return QStringLiteral("%1 item%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

DestinationFolder::DestinationFolder(SettingsStore &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_url(defaultDestination())
    , m_opener([](const QUrl &folder) { FileManager::showFolder(folder.toLocalFile()); })
{ }

QUrl DestinationFolder::defaultDestination()
{
    const QString home = QDir::homePath();
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // The videos folder is used only when it is named, is a folder and does not resolve to the
    // home folder itself. Otherwise "Orvane Out" goes under home.
    const bool hasVideos = !videos.isEmpty() && QFileInfo(videos).isDir()
                           && QDir(videos).canonicalPath() != QDir(home).canonicalPath();
    return QUrl::fromLocalFile(QDir(hasVideos ? videos : home).filePath(QStringLiteral("Orvane Out")));
}

void DestinationFolder::setUrl(const QUrl &folder)
{
    // The same URL returns early: no re-watch and no urlChanged.
    if (folder == m_url)
        return;
    m_url = folder;
    watch();
    emit urlChanged();
}

void DestinationFolder::load()
{
    const auto bookmark = m_settings.destinationBookmark();
    // An absent value leaves the default in place, and so does a resolved path that is empty or
    // relative. A usable path is cleaned first, so "/a/b/../c" becomes "/a/c".
    if (!bookmark)
        return;
    const QString path = SettingsStore::resolveBookmark(*bookmark);
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return;
    setUrl(QUrl::fromLocalFile(QDir::cleanPath(path)));
}

void DestinationFolder::choose(const QUrl &folder)
{
    // A non-local URL, or one with an empty local path, is ignored, and nothing is stored for it.
    if (!folder.isLocalFile() || folder.toLocalFile().isEmpty())
        return;
    setUrl(folder);
    const QString path = QFileInfo(folder.toLocalFile()).absoluteFilePath();
    // The stored value is the absolute path; only when that comes out empty is the key removed, so
    // an older choice is not kept.
    if (path.isEmpty())
        m_settings.remove(SettingsKey::destinationBookmark);
    else
        m_settings.setDestinationBookmark(SettingsStore::bookmarkData(path));
}

QStringList DestinationFolder::contents() const
{
    const QDir folder(path());
    // An empty path is checked on its own because QDir("") would stand for the current directory
    // and list that.
    if (path().isEmpty() || !folder.exists())
        return {};
    QStringList entries;
    // System takes in what is neither file nor folder (sockets, broken links): they are entries too.
    for (const QString &name :
         folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted))
        entries.append(folder.filePath(name));
    return entries;
}

QString DestinationFolder::summary(qsizetype count)
{
    // Zero gives "Empty" rather than "0 items".
    return count == 0 ? QStringLiteral("Empty") : itemCount(count);
}

QString DestinationFolder::contentsSummary() const
{
    // Lists the folder again on each call, so every summary reads the file system.
    return summary(contents().size());
}

void DestinationFolder::reveal() const
{
    // An empty opener set through setOpener makes reveal do nothing.
    if (m_opener)
        m_opener(m_url);
}

std::optional<QString> DestinationFolder::clearRefusal() const
{
    const QFileInfo folder(path());
    const QString canonical = folder.canonicalFilePath();
    const QString shown = path();
    // canonicalFilePath is empty for a path that does not exist, so a missing folder is never
    // refused. The comparisons use canonical paths, so a link to home is still caught, while the
    // message shows the path as chosen.
    if (canonical.isEmpty())
        return std::nullopt; // nothing there to clear
    if (canonical == QDir(QDir::homePath()).canonicalPath())
        return QStringLiteral("Orvane does not empty %1, your home folder.").arg(shown);
    // A path that is its own storage root is the mount point of a volume.
    if (canonical == QStringLiteral("/") || QStorageInfo(canonical).rootPath() == canonical)
        return QStringLiteral("Orvane does not empty %1, the top folder of a drive.").arg(shown);
    return std::nullopt;
}

QString DestinationFolder::confirmationTitle(qsizetype count)
{
    // For example, 1 gives "Move 1 item to the Trash?".
    return QStringLiteral("Move %1 to the Trash?").arg(itemCount(count));
}

QString DestinationFolder::confirmationMessage() const
{
    return QStringLiteral("Everything in %1 will go to the Trash, including anything Orvane did not write. "
                          "You can put it back from the Trash, unless the folder is on a volume that has "
                          "none - some network shares delete outright.")
        .arg(path());
}

QString DestinationFolder::movedMessage(qsizetype count)
{
    return QStringLiteral("Moved %1 to the Trash.").arg(itemCount(count));
}

QCoro::Task<std::optional<DestinationFolder::Cleared>> DestinationFolder::clear()
{
    // Named values only across the wait: the moving runs on a worker over its own copy of the listing.
    const QStringList listed = contents();
    // An empty listing returns none before the refusal check, so an empty home folder reports
    // nothing.
    if (listed.isEmpty())
        co_return std::nullopt;
    Cleared cleared;
    cleared.error = clearRefusal();
    // A refused folder returns count 0 with the refusal as its error, and nothing is moved.
    if (cleared.error)
        co_return cleared;
    QFuture<Trash::Outcome> moving = QtConcurrent::run(&Trash::moveToTrash, listed);
    const Trash::Outcome outcome = co_await moving;
    // The count is the number of entries listed and handed over, even when the outcome's error
    // says some stayed.
    cleared.count = listed.size();
    cleared.error = outcome.error;
    co_return cleared;
}

void DestinationFolder::watch()
{
    // The callback holds a QPointer, so a report that arrives after this object is gone emits
    // nothing.
    const QPointer<DestinationFolder> self(this);
    m_watcher.watch(m_url, [self](const FolderWatcher::Changes &changes) {
        if (self)
            emit self->folderChanged(changes);
    });
}
