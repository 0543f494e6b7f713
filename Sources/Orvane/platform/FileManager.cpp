/*
 * Shows entries in the desktop's file manager. reveal asks the FileManager1 service on the session
 * bus to select the entry, and falls back to opening the entry's folder through DesktopOpener.
 * showFolder checks that the folder exists and then opens it directly. Every failure goes to one
 * process-wide handler, which is kept in a function-local static that setFailureHandler replaces.
 */
#include "FileManager.h"
#include "DesktopOpener.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QUrl>

namespace {

std::function<void(const QString &)> &failureHandler()
{
    static std::function<void(const QString &)> handler;
    return handler;
}

void openFolder(const QString &path, const QUrl &folder)
{
    // The lambda keeps its own copy of path because the result arrives after this call has
    // returned; with no handler set, the failure is dropped silently.
    DesktopOpener::open(folder, QCoreApplication::instance(), [path](bool opened) {
        if (!opened && failureHandler())
            failureHandler()(QStringLiteral("No file manager could show “%1”.").arg(path));
    });
}

} // namespace

void FileManager::setFailureHandler(std::function<void(const QString &message)> handler)
{
    failureHandler() = std::move(handler);
}

void FileManager::showFolder(const QString &path)
{
    if (!QFileInfo(path).isDir()) {
        if (failureHandler())
            failureHandler()(
                QStringLiteral("No file manager could show “%1”: the folder does not exist.").arg(path));
        return;
    }
    openFolder(path, QUrl::fromLocalFile(path));
}

void FileManager::reveal(const QString &path)
{
    const QFileInfo entry(path);
    // The fallback opens the folder that holds the entry, not the entry itself, so a path to a
    // file still gives a useful window.
    const QUrl folder = QUrl::fromLocalFile(entry.absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With no session bus, the call cannot be made, so the folder is opened straight away.
    if (!bus.isConnected()) {
        openFolder(path, folder);
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                          QStringLiteral("/org/freedesktop/FileManager1"),
                                                          QStringLiteral("org.freedesktop.FileManager1"),
                                                          QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id; an empty string is sent as the id.
    message << QStringList {QUrl::fromLocalFile(entry.absoluteFilePath()).toString(QUrl::FullyEncoded)}
            << QString();
    // The watcher has no parent, and it deletes itself once the reply or the error has arrived.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message));
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher, [path, folder](QDBusPendingCallWatcher *call) {
            // An error reply, which includes no service owning the name, falls back to opening the
            // folder.
            if (call->isError())
                openFolder(path, folder);
            call->deleteLater();
        });
}
