/*
 * Links a ConversionModel to its destination folder, the write-beside check, the click monitor and
 * the player hand-off. The folder and the model's destination follow each other: a new folder URL
 * rebuilds the output index and is pushed to the model, and a path set on the model moves the
 * folder. Folder changes outside a run start a gathering round: the outputs are pruned, the names
 * are checked, and any further change is held until both the pause timer and the check are over,
 * then handled in one more round. During a run only vanished outputs are dropped, and the names
 * are checked once as the run ends. The hooks given to the model reach this object through a
 * QPointer, and the destructor removes them if the model still exists.
 */
#include "ConversionServices.h"
#include "ConversionModel.h"
#include "Orvane/platform/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace {

// Prefix shared by a refused clear and by an error that the clear itself reports.
const QString clearFailed = QStringLiteral("Could not clear the destination: ");

} // namespace

ConversionServices::ConversionServices(ConversionModel &model,
                                       PlayerInbox &inbox,
                                       std::function<void(const QString &)> openWindow,
                                       QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_modelAlive(&model)
    , m_destination(model.settings())
    , m_besideCheck(
          [this] {
              // Read from the model each time the check runs, so it always sees the current rows
              // and settings.
              WriteBesideCheck::Inputs inputs;
              inputs.writeBeside = m_model.writeBeside();
              inputs.items = m_model.items();
              inputs.format = m_model.format();
              inputs.standard = m_model.standard();
              inputs.ignoreKey = m_model.ignoreKey();
              return inputs;
          },
          [this](QString format, QString standard, qint64 frames, double sourceFps, bool hasKey) {
              // Each estimate goes to the engine the model holds at that moment.
              return m_model.engine().estimate(
                  std::move(format), std::move(standard), frames, sourceFps, hasKey);
          })
    , m_clickMonitor([this] { return qsizetype(m_model.picked().size()); }, [this] { m_model.setPicked({}); })
    , m_handOff(inbox, std::move(openWindow))
    , m_gatherPause(new QTimer(this))
{
    // The pause runs once per gathering round, and its timeout is one of the two events that may
    // end the round.
    m_gatherPause->setSingleShot(true);
    m_gatherPause->setInterval(gatherPauseMs);
    connect(m_gatherPause, &QTimer::timeout, this, &ConversionServices::gatheringMayEnd);
    // Sets the model to the loaded folder before the connections exist, so this first set triggers
    // no reaction here.
    m_model.setDestination(m_destination.path());
    // A new folder changes which outputs lie directly in it, so the whole index is rebuilt rather
    // than single rows.
    connect(&m_destination, &DestinationFolder::urlChanged, this, [this] {
        indexOutputs(std::nullopt);
        m_model.setDestination(m_destination.path());
        emit destinationContentsChanged();
    });
    // Whoever sets the model's destination directly moves the folder (and its watcher) along.
    connect(&m_model, &ConversionModel::destinationChanged, this, [this] {
        // Setting the model from the folder raises destinationChanged too; the path comparison
        // keeps that from setting the folder again.
        if (m_model.destination() != m_destination.path())
            m_destination.setUrl(QUrl::fromLocalFile(m_model.destination()));
    });
    connect(&m_destination, &DestinationFolder::folderChanged, this, &ConversionServices::folderChanged);

    connect(&m_besideCheck, &WriteBesideCheck::issueChanged, this, [this] {
        m_model.setBesideIssue(m_besideCheck.issue());
    });
    connect(&m_model, &ConversionModel::ignoreKeyChanged, this, [this] { m_besideCheck.run(); });
    // Changes gathered while a pause was running are handed to the run, and std::exchange clears
    // them so that the round ending later finds nothing left to act on.
    connect(&m_model, &ConversionModel::convertingChanged, this, [this] {
        if (!m_model.converting())
            runEnded();
        else if (std::exchange(m_gathered, false))
            m_changedInRun = true; // what was gathered before the run is seen to as it ends
    });
    // An engine event changes one row's output: only that row is indexed again.
    connect(&m_model, &ConversionModel::writtenChanged, this, [this] {
        // changedOutcomeRows gives the rows whose output changed, and indexOutputs updates only
        // those.
        indexOutputs(m_model.changedOutcomeRows());
    });
    connect(&m_model,
            &ConversionModel::writeBesideChanged,
            this,
            &ConversionServices::destinationContentsChanged);

    // Initial index of every output the model already reports.
    m_model.setBesideResolver(besideResolver());
    m_model.setWriteBesideCheck([this] { return m_besideCheck.run(); });
    installHooks();
    indexOutputs(std::nullopt);
}

std::function<std::optional<QString>(const QStringList &sourcePaths)> ConversionServices::besideResolver()
{
    // The file-system handle is taken once, when the resolver is made. The source paths become
    // file URLs, and a nullopt from WriteBeside::destination is passed on.
    return [fs = WriteBeside::system()](const QStringList &paths) -> std::optional<QString> {
        QList<QUrl> sources;
        for (const QString &path : paths)
            sources.append(QUrl::fromLocalFile(path));
        if (const auto beside = WriteBeside::destination(sources, fs))
            return beside->toLocalFile();
        return std::nullopt;
    };
}

// m_modelAlive is checked because m_model is a plain reference and cannot tell by itself that the
// model is gone.
ConversionServices::~ConversionServices()
{
    // The model may outlive this object: leave it no hook into it.
    if (!m_modelAlive)
        return;
    m_model.setBesideResolver({});
    m_model.setWriteBesideCheck({});
    m_model.setCommandHooks({});
}

void ConversionServices::installHooks()
{
    // Each hook checks the QPointer, so a hook called after this object is destroyed does nothing,
    // and destinationHasEntries then answers false.
    const QPointer<ConversionServices> self(this);
    ConversionModel::CommandHooks hooks;
    // Copied when the hooks are built, so a later panel opener only takes effect once setOpenPanel
    // rebuilds them.
    hooks.openPanel = m_openPanel;
    hooks.revealDestination = [self] {
        if (self)
            self->revealDestination();
    };
    hooks.clearDestination = [self] {
        if (self)
            self->requestClear();
    };
    // A folder that must never be emptied offers nothing to clear.
    hooks.destinationHasEntries = [self] {
        return self && !self->m_destination.clearRefusal() && !self->m_destination.contents().isEmpty();
    };
    hooks.openInPlayer = [self](const Item &row) {
        if (self)
            self->openInPlayer(row);
    };
    m_model.setCommandHooks(std::move(hooks));
}

void ConversionServices::setOpenPanel(std::function<void()> openPanel)
{
    m_openPanel = std::move(openPanel);
    installHooks();
}

QString ConversionServices::contentsSummary() const
{
    return m_destination.contentsSummary();
}

bool ConversionServices::canChangeDestination() const
{
    // When writing beside the sources, the destination is worked out from the sources rather than
    // chosen.
    return !m_model.writeBeside();
}

bool ConversionServices::canClearDestination() const
{
    // Also refused during a run, and for an empty or refused folder.
    return !m_model.writeBeside() && !m_model.converting() && !m_destination.clearRefusal()
           && !m_destination.contents().isEmpty();
}

QString ConversionServices::besideNote() const
{
    // With no rows there are no sources to write beside, so a hint stands in for the path.
    if (m_model.items().isEmpty())
        return QStringLiteral("Add files and Orvane will write beside them");
    return m_model.effectiveDestination();
}

QCoro::Task<> ConversionServices::chooseDestination()
{
    if (!m_chooser)
        co_return;
    const QPointer<ConversionServices> self(this);
    // The chooser is copied so that the callable stays alive across the suspension even if
    // m_chooser is replaced meanwhile.
    const FolderChooser chooser = m_chooser;
    std::optional<QUrl> chosen;
    try {
        chosen = co_await chooser(m_destination.url());
    } catch (...) {
        co_return;
    }
    // A dialog that throws, is cancelled or returns an empty URL leaves the destination as it is.
    if (!self || !chosen || chosen->isEmpty())
        co_return;
    m_destination.choose(*chosen);
}

void ConversionServices::revealDestination()
{
    m_destination.reveal();
}

void ConversionServices::requestClear()
{
    // A refusal is shown as the model's problem instead of a confirmation.
    if (const auto refusal = m_destination.clearRefusal()) {
        m_model.setProblem(clearFailed + *refusal);
        return;
    }
    // A listing emptied since the command was offered leaves nothing to confirm.
    const qsizetype count = m_destination.contents().size();
    if (count == 0) {
        emit destinationContentsChanged();
        return;
    }
    // The count is stored for clearTitle; the actual clearing waits for clearDestination.
    m_model.setClearableCount(int(count));
    m_model.setAskingToClear(true);
}

QString ConversionServices::clearTitle() const
{
    return DestinationFolder::confirmationTitle(m_model.clearableCount());
}

QString ConversionServices::clearMessage() const
{
    return m_destination.confirmationMessage();
}

QCoro::Task<> ConversionServices::clearDestination()
{
    const QPointer<ConversionServices> self(this);
    const auto cleared = co_await m_destination.clear();
    // No result means nothing to report.
    if (!self || !cleared)
        co_return;
    if (cleared->error)
        m_model.setProblem(clearFailed + *cleared->error);
    else
        m_model.setLastLog(DestinationFolder::movedMessage(cleared->count));
    // Outputs moved away by the clear are dropped, and the names are checked again because the
    // clashes may be gone.
    pruneVanishedOutputs();
    m_model.revalidate();
    emit destinationContentsChanged();
}

void ConversionServices::pruneVanishedOutputs()
{
    const auto written = m_model.written();
    QSet<QString> rows;
    rows.reserve(written.size());
    for (auto output = written.cbegin(); output != written.cend(); ++output)
        rows.insert(output.key());
    pruneVanished(written, rows);
}

void ConversionServices::pruneVanished(const QHash<QString, WrittenOutput> &written,
                                       const QSet<QString> &rows)
{
    // Each row that has a reported output adds one to m_outputsLookedFor; rows without one are
    // skipped.
    QSet<QString> vanished;
    for (const QString &id : rows) {
        const auto output = written.constFind(id);
        if (output == written.cend())
            continue;
        ++m_outputsLookedFor;
        // A dangling link counts as gone, like a missing file.
        if (!QFileInfo::exists(output->path))
            vanished.insert(id);
    }
    if (!vanished.isEmpty())
        m_model.forgetOutputs(vanished);
}

// m_outputsNamed (name to rows) and m_outputNameOf (row to name) are kept inverse. Each id's old
// entry is removed from both maps before its current output is added back.
void ConversionServices::indexOutputs(const std::optional<QSet<QString>> &rows)
{
    const auto written = m_model.written();
    QSet<QString> ids;
    if (rows) {
        ids = *rows;
    } else {
        m_outputsNamed.clear();
        m_outputNameOf.clear();
        for (auto output = written.cbegin(); output != written.cend(); ++output)
            ids.insert(output.key());
    }
    const QString folder = QDir::cleanPath(m_destination.path());
    for (const QString &id : std::as_const(ids)) {
        if (const auto named = m_outputNameOf.constFind(id); named != m_outputNameOf.cend()) {
            const auto sharing = m_outputsNamed.find(*named);
            if (sharing != m_outputsNamed.end()) {
                sharing->remove(id);
                if (sharing->isEmpty())
                    m_outputsNamed.erase(sharing);
            }
            m_outputNameOf.erase(named);
        }
        const auto output = written.constFind(id);
        if (output == written.cend())
            continue;
        // A folder output's path may end in "/".
        const QString path = QDir::cleanPath(output->path);
        const qsizetype slash = path.lastIndexOf(u'/');
        // Only outputs directly in the folder are indexed: with folder /a/out, /a/out/clip.mov
        // gives clip.mov and /a/out/seq/ gives seq, while /a/out/sub/x.mov is left out.
        if (slash < 0 || QDir::cleanPath(path.left(slash)) != folder)
            continue;
        const QString name = path.mid(slash + 1);
        m_outputsNamed[name].insert(id);
        m_outputNameOf.insert(id, name);
    }
}

// The folder may have changed while the application was inactive, so the outputs are pruned, the
// names checked and the watcher set up again.
void ConversionServices::applicationBecameActive()
{
    pruneVanishedOutputs();
    m_model.revalidate();
    watchDestination();
    emit destinationContentsChanged();
}

void ConversionServices::folderChanged(const FolderWatcher::Changes &changes)
{
    // The change may be the folder itself moving away, or another coming to stand at its path.
    watchDestination();
    if (m_model.converting()) {
        // Each output the run lands is a change: the names are checked once, as the run ends. Only the
        // outputs that went meanwhile are let go of now, found by their names.
        m_changedInRun = true;
        // When the watcher cannot say what changed, every reported output is looked up.
        if (changes.unknown) {
            pruneVanishedOutputs();
            return;
        }
        const auto written = m_model.written();
        QSet<QString> rows;
        // A removed name that several rows share makes every one of those rows checked.
        for (const QString &name : changes.removed)
            rows.unite(m_outputsNamed.value(name));
        pruneVanished(written, rows);
        return;
    }
    // Held for the end of the current round.
    if (m_gathering) {
        m_gathered = true;
        return;
    }
    actOnChanges();
}

void ConversionServices::actOnChanges()
{
    // Starts a round: the pause and the check must both finish before gatheringMayEnd can end it.
    m_gathering = true;
    m_gathered = false;
    m_gatherPause->start();
    pruneVanishedOutputs();
    emit destinationContentsChanged();
    checkNames();
}

QCoro::Task<> ConversionServices::checkNames()
{
    const QPointer<ConversionServices> self(this);
    // Marks the check as running, so that gatheringMayEnd waits for it as well as for the pause.
    m_checkOut = true;
    co_await m_model.validate();
    if (!self)
        co_return;
    m_checkOut = false;
    gatheringMayEnd();
}

void ConversionServices::gatheringMayEnd()
{
    // A check that takes longer than the pause holds the next one back: checks never pile up in the
    // engine while a copy goes on.
    if (!m_gathering || m_gatherPause->isActive() || m_checkOut)
        return;
    // With the pause over and the check back, one more round runs if a change arrived meanwhile;
    // otherwise gathering stops until the next change.
    m_gathering = false;
    if (std::exchange(m_gathered, false))
        actOnChanges();
}

void ConversionServices::runEnded()
{
    // The run's last outputs may still wait to be reported: they are taken with the rest, so that a
    // run's end checks the names once.
    const FolderWatcher::Changes last = m_destination.watcher().takeChanges();
    watchDestination();
    // A change during the run or a last one reported now leads to one prune and one check;
    // std::exchange resets the flag for the next run.
    if (std::exchange(m_changedInRun, false) || last.any) {
        pruneVanishedOutputs();
        // Joins the model's own check of the names at a run's end.
        m_model.revalidate();
    }
    emit destinationContentsChanged();
}

void ConversionServices::loadDestination()
{
    m_destination.load();
}

void ConversionServices::watchDestination()
{
    m_destination.watch();
}

void ConversionServices::openInPlayer(const Item &row)
{
    m_handOff.openInPlayer(row, m_model.written());
}
