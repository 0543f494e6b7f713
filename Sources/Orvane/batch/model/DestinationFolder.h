#pragma once

#include "Orvane/platform/FolderWatcher.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class SettingsStore;

// The batch window's chosen destination folder and everything done to it directly: the default, the
// stored choice (the folder's absolute path under "destinationBookmark"), the listing with its summary,
// showing it in the file manager, the texts of the clear confirmation (whose state the model keeps),
// emptying it into the Trash, and watching it for changes. Owned by the window's model, which reacts to
// urlChanged() and folderChanged() (revalidating and pruning vanished outputs). Main thread.
class DestinationFolder : public QObject
{
    Q_OBJECT

public:
    // The outcome of one clearing: how many entries were handed to the Trash, and why some stayed.
    struct Cleared
    {
        qsizetype count = 0;
        std::optional<QString> error;
    };

    explicit DestinationFolder(SettingsStore &settings, QObject *parent = nullptr);

    // "Orvane Out" inside the user's videos folder, or inside the home folder when there is no videos
    // folder (never the home folder itself). Creates nothing.
    static QUrl defaultDestination();

    QUrl url() const { return m_url; }
    QString path() const { return m_url.toLocalFile(); }
    // Sets the folder; a different folder emits urlChanged() and moves the watcher to it.
    void setUrl(const QUrl &folder);

    // Restores the stored choice; an absent or unusable stored value changes nothing. The folder is not
    // required to exist.
    void load();
    // The user's choice: becomes the destination and is stored.
    void choose(const QUrl &folder);

    // The entries directly inside the folder, hidden ones skipped, in the file system's order; empty when
    // the folder cannot be listed.
    QStringList contents() const;
    // "Empty", "1 item" or "<n> items" for the current listing.
    QString contentsSummary() const;
    static QString summary(qsizetype count);

    // Opens the folder in the file manager; a folder that is missing or that no file manager could open
    // is said through the file manager's failure handler (the application shows a message).
    void reveal() const;
    // Replaces how reveal() opens a folder (tests).
    void setOpener(std::function<void(const QUrl &)> opener) { m_opener = std::move(opener); }

    // Why this folder must never be emptied (the home folder, "/" or the top folder of a mounted drive),
    // or none.
    std::optional<QString> clearRefusal() const;

    // The confirmation of a clearing that names count entries: "Move <n> item(s) to the Trash?", and
    // the message under it.
    static QString confirmationTitle(qsizetype count);
    QString confirmationMessage() const;
    // "Moved <n> item(s) to the Trash."
    static QString movedMessage(qsizetype count);

    // The confirmed clearing: lists the folder afresh and moves exactly those entries to the Trash, off
    // the main thread; none when there was nothing to move. A refused folder moves nothing and reports
    // its refusal as the error. Entries that cannot go to a Trash stay where they are.
    QCoro::Task<std::optional<Cleared>> clear();

    // Points the watcher at the folder standing at the path (a no-op while the watched folder still
    // stands there); each change reported inside it, and the folder at the path going away or appearing,
    // emits folderChanged() with what the watcher says changed. The watcher follows the path on its own;
    // asking again (at start-up, on every change of the folder, after every run, after every reported
    // change and when the application becomes active) also mends a watch that could not be set up
    // before.
    void watch();
    FolderWatcher &watcher() { return m_watcher; }

signals:
    void urlChanged();
    void folderChanged(const FolderWatcher::Changes &changes);

private:
    SettingsStore &m_settings;
    QUrl m_url;
    FolderWatcher m_watcher;
    std::function<void(const QUrl &)> m_opener;
};
