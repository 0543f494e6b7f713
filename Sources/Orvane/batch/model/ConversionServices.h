#pragma once

#include "Orvane/batch/model/ClickMonitor.h"
#include "Orvane/batch/model/DestinationFolder.h"
#include "Orvane/batch/model/PlayerHandOff.h"
#include "Orvane/batch/model/WriteBesideCheck.h"
#include "Orvane/batch/model/WrittenOutput.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class ConversionModel;
class PlayerInbox;
class QTimer;

// The batch window's side that touches the desktop and the file system, wired into its model: the
// destination folder (default, stored choice, chooser, listing, file manager, clearing into the Trash,
// watching), pruning of outputs that vanished, the write-beside check and the folder beside the sources,
// the hand-off of an output to the player and the click monitor over the picked output chips. The window
// creates one beside its model and calls the actions below from its widgets; the model reaches these
// parts through the hooks installed here. Main thread, for the window's life.
//
// What starts what (besides the model's own rules): a change reported in the watched folder, the end of a
// clearing and the application becoming active (applicationBecameActive) prune vanished outputs and
// revalidate. Outside a run, a change the watcher reports is acted on at once when none was acted on
// moments before; those that come sooner are gathered and acted on together, once, when the pause after
// the last action is over and its check of the names has answered, so that a slow copy into the folder
// costs one check per pause rather than one per file. While a run lands its outputs, the changes the
// watcher reports are gathered: each report prunes only the outputs whose names it says were removed (all
// of them when it cannot say which), and the run's end takes what is left, then prunes and checks the
// names once for everything the run saw, so that a run's cost is what its events cost. The watcher is
// re-armed on every change of the destination, after every run, after every change it reports and on
// activation, so the folder watched is the one standing at the destination's path, also one made there
// later; "Ignore key" starts the write-beside check as the switch, the row count, the format and the
// standard do through the model.
class ConversionServices : public QObject
{
    Q_OBJECT

public:
    // Shows a folder chooser opened at start whose confirming button reads "Choose"; none when the user
    // cancels.
    using FolderChooser = std::function<QCoro::Task<std::optional<QUrl>>(QUrl start)>;

    ConversionServices(ConversionModel &model,
                       PlayerInbox &inbox,
                       std::function<void(const QString &windowId)> openWindow,
                       QObject *parent = nullptr);
    ~ConversionServices() override;

    // How the window finds the one folder beside a set of sources (the model's beside resolver).
    static std::function<std::optional<QString>(const QStringList &sourcePaths)> besideResolver();

    ConversionModel &model() { return m_model; }
    DestinationFolder &destination() { return m_destination; }
    WriteBesideCheck &besideCheck() { return m_besideCheck; }
    ClickMonitor &clickMonitor() { return m_clickMonitor; }

    // ---- Destination section --------------------------------------------------------------------------
    // "Empty", "1 item" or "<n> items".
    QString contentsSummary() const;
    // "Change…" and "Show in File Manager": not while writing beside the sources.
    bool canChangeDestination() const;
    // The inspector's "Clear…": not while writing beside the sources, not during a run, not for an empty
    // listing, never for the home folder, "/" or the top folder of a drive (File > Clear Destination…
    // follows the same rules except the first).
    bool canClearDestination() const;
    // The note under the write-beside switch: "Add files and Orvane will write beside them" without rows,
    // else the folder written to.
    QString besideNote() const;

    void setFolderChooser(FolderChooser chooser) { m_chooser = std::move(chooser); }
    // Shows the folder chooser and makes the chosen folder the destination (stored for later windows).
    QCoro::Task<> chooseDestination();
    void revealDestination();
    // "Clear…": asks for the confirmation (model.askingToClear) naming the entries listed now; a folder
    // that must never be emptied is refused with the window's problem instead, and an empty listing asks
    // nothing (it only refreshes what offers the command).
    void requestClear();
    // The confirmation's title and message.
    QString clearTitle() const;
    QString clearMessage() const;
    // "Move to Trash": moves what the folder lists now to the Trash, reports it in the status line, then
    // prunes and revalidates.
    QCoro::Task<> clearDestination();

    // Forgets written outputs whose file or folder no longer exists.
    void pruneVanishedOutputs();
    // Written outputs whose file or folder was looked for since the services were made, by either
    // pruning.
    qint64 outputsLookedFor() const { return m_outputsLookedFor; }
    // Outside a run: the changes the watcher reports now are gathered, to be acted on together when the
    // pause after the last action is over and its check of the names has answered.
    bool gatheringChanges() const { return m_gathering; }
    // The pause after acting on the watcher's reports outside a run, during which further reports are
    // gathered.
    static constexpr int gatherPauseMs = 500;
    // The application became active: prune, revalidate and re-arm the watcher. The window calls it
    // (QGuiApplication::applicationStateChanged to Qt::ApplicationActive) while it is shown.
    void applicationBecameActive();

    // ---- Start-up -------------------------------------------------------------------------------------
    // Restores the stored destination.
    void loadDestination();
    // Points the watcher at the destination.
    void watchDestination();

    // ---- Outputs --------------------------------------------------------------------------------------
    // Hands the row's written output to the player window (a trace line only when it has none).
    void openInPlayer(const Item &row);
    // File > Open… and the list bar's add button.
    void setOpenPanel(std::function<void()> openPanel);

signals:
    // The listing may have changed: refresh the summary and the Clear button's state.
    void destinationContentsChanged();

private:
    void installHooks();
    void folderChanged(const FolderWatcher::Changes &changes);
    // Acts on what the watcher reported outside a run (prunes, refreshes the listing's users, checks the
    // names) and gathers what it reports next until the pause is over and the check has answered.
    void actOnChanges();
    QCoro::Task<> checkNames();
    // Ends the gathering once its pause is over and its check has answered, acting on what it gathered.
    void gatheringMayEnd();
    void runEnded();
    // Forgets the written outputs among these rows whose file or folder no longer exists.
    void pruneVanished(const QHash<QString, WrittenOutput> &written, const QSet<QString> &rows);
    // Keeps m_outputsNamed with the model's written outputs: these rows' (every row's for none).
    void indexOutputs(const std::optional<QSet<QString>> &rows);

    ConversionModel &m_model;
    QPointer<ConversionModel> m_modelAlive;
    DestinationFolder m_destination;
    WriteBesideCheck m_besideCheck;
    ClickMonitor m_clickMonitor;
    PlayerHandOff m_handOff;
    FolderChooser m_chooser;
    std::function<void()> m_openPanel;
    // The rows whose written output stands directly in the destination, by the output's name there, and
    // each such row's name, so that a removal the watcher names finds its rows at once.
    QHash<QString, QSet<QString>> m_outputsNamed;
    QHash<QString, QString> m_outputNameOf;
    // The watcher reported a change while a run was converting.
    bool m_changedInRun = false;
    // Outside a run: a gathering is under way, the watcher reported changes during it, and the check of
    // the names its action started has not answered yet.
    QTimer *m_gatherPause = nullptr;
    bool m_gathering = false;
    bool m_gathered = false;
    bool m_checkOut = false;
    qint64 m_outputsLookedFor = 0;
};
