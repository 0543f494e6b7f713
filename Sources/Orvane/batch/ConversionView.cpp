/*
 * Builds the batch conversion window: a toolbar with a Player button, the update banner, a stacked
 * list page (empty state or item table) with its list bar, an inspector and a convert bar, all
 * sharing one ConversionModel that the view creates as its child. The view joins that model to a
 * DestinationFolder and a WriteBesideCheck, gives the model hooks for window-level commands, and
 * republishes the model's action records to the shared CommandRegistry on every model change.
 * Dialogs for opening files, choosing the destination and confirming a clear run as coroutines
 * that check a QPointer after each wait in case the view was deleted meanwhile. The first
 * non-spontaneous show loads and watches the destination, probes the engine for standards and
 * presents any pending support sheet or update report.
 */
#include "ConversionView.h"
#include "ClickMonitor.h"
#include "ConversionModel.h"
#include "ConvertBar.h"
#include "DestinationFolder.h"
#include "EmptyState.h"
#include "Inspector.h"
#include "ItemTableView.h"
#include "ListBar.h"
#include "Orvane/app/CommandRegistry.h"
#include "Orvane/app/PlayerInbox.h"
#include "Orvane/app/ShellActions.h"
#include "Orvane/app/Support.h"
#include "Orvane/app/SupportDetails.h"
#include "Orvane/app/SupportSheet.h"
#include "Orvane/app/UpdateBanner.h"
#include "Orvane/app/Updater.h"
#include "Orvane/engine/EngineError.h"
#include "Orvane/engine/Trace.h"
#include "Orvane/platform/FileManager.h"
#include "Orvane/platform/Icons.h"
#include "Orvane/platform/SettingsStore.h"
#include "OutputChips.h"
#include "SequenceAwareOpenPanel.h"
#include "WriteBeside.h"
#include "WriteBesideCheck.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

namespace {

// The dropped URLs that name local files or folders.
QList<QUrl> localFiles(const QMimeData *mime)
{
    QList<QUrl> files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls()) {
        // Non-file URLs and file URLs with an empty local path are skipped; a null mime or one
        // without URLs gives an empty list, which the drag handlers treat as a refusal.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(url);
    }
    return files;
}

} // namespace

ConversionView::ConversionView(PlayerInbox &inbox,
                               Updater &updater,
                               Support &support,
                               ShellActions &shell,
                               QWidget *parent,
                               Engine::Locator locate)
    : QWidget(parent)
    , m_inbox(inbox)
    , m_updater(updater)
    , m_support(support)
    , m_shell(shell)
{
    setObjectName(QStringLiteral("conversionView"));
    setMinimumSize(940, 720);
    setAcceptDrops(true);
    // The model is parented to the view, so Qt deletes it with the view.
    m_model = new ConversionModel(SettingsStore::shared(), std::move(locate), this);
    m_destination = new DestinationFolder(SettingsStore::shared(), this);
    // The model starts with the path the folder holds now; later changes arrive through
    // urlChanged.
    m_model->setDestination(m_destination->path());
    // Writing beside the sources: where, and whether it can work now.
    m_model->setBesideResolver([](const QStringList &sources) -> std::optional<QString> {
        QList<QUrl> urls;
        for (const QString &source : sources)
            urls.append(QUrl::fromLocalFile(source));
        // When WriteBeside::destination yields no folder for these sources, the resolver returns
        // nullopt instead of a path.
        const auto folder = WriteBeside::destination(urls);
        return folder ? std::optional<QString>(folder->toLocalFile()) : std::nullopt;
    });
    // The guarded pointer turns null once the model is deleted, and every lambda below tests it
    // before calling into the model.
    const QPointer<ConversionModel> model(m_model);
    m_besideCheck = new WriteBesideCheck(
        [model] {
            // Without a model the check receives default-constructed Inputs.
            WriteBesideCheck::Inputs inputs;
            if (model) {
                inputs.writeBeside = model->writeBeside();
                inputs.items = model->items();
                inputs.format = model->format();
                inputs.standard = model->standard();
                inputs.ignoreKey = model->ignoreKey();
            }
            return inputs;
        },
        [model](QString format, QString standard, qint64 frames, double fps, bool hasKey)
            -> QCoro::Task<SizeEstimate> {
            // Throwing closed makes the awaiting check see a failure instead of calling into a
            // deleted engine.
            if (!model)
                throw EngineError::closed();
            return model->engine().estimate(std::move(format), std::move(standard), frames, fps, hasKey);
        },
        WriteBeside::system(),
        this);
    // The model starts the check through this hook, which goes through runBesideCheck's guard on
    // the check object.
    m_model->setWriteBesideCheck([this] { return runBesideCheck(); });
    // Each time the check's result changes it is copied into the model as its beside issue.
    connect(m_besideCheck, &WriteBesideCheck::issueChanged, this, [this] {
        m_model->setBesideIssue(m_besideCheck->issue());
    });
    // A click that no output chip takes drops the picks.
    m_clicks = new ClickMonitor([model] { return model ? model->picked().size() : qsizetype(0); },
                                [model] {
                                    if (model)
                                        model->setPicked({});
                                },
                                this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The toolbar: "Player" at its trailing end.
    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setIconSize(QSize(18, 18));
    // An expanding spacer pushes the Player button to the trailing end of the toolbar.
    auto *spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    m_player = new QToolButton(toolbar);
    m_player->setObjectName(QStringLiteral("player"));
    m_player->setText(QStringLiteral("Player"));
    m_player->setIcon(Icons::named(QStringLiteral("play.rectangle")));
    m_player->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_player->setToolTip(QStringLiteral("Open the player"));
    toolbar->addWidget(m_player);
    layout->addWidget(toolbar);

    layout->addWidget(new UpdateBanner(&m_updater, this));

    // The list column beside the inspector (which keeps its fixed width).
    auto *split = new QHBoxLayout;
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    auto *column = new QWidget(this);
    column->setMinimumWidth(560);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    // The stack has two pages; showListOrEmpty chooses between them on each itemsChanged.
    m_list = new QStackedWidget(column);
    m_empty = new EmptyState(m_model, m_list);
    m_table = new ItemTableView(m_model, m_list);
    m_list->addWidget(m_empty);
    m_list->addWidget(m_table);
    columnLayout->addWidget(m_list, 1);
    auto *line = new QFrame(column);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    columnLayout->addWidget(line);
    m_listBar = new ListBar(m_model, column);
    columnLayout->addWidget(m_listBar);
    // Stretch 1 on the column and none on the inspector gives all extra width to the list.
    split->addWidget(column, 1);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    split->addWidget(divider);
    m_inspector = new Inspector(m_model, this);
    split->addWidget(m_inspector);
    layout->addLayout(split, 1);

    m_convertBar = new ConvertBar(m_model, this);
    layout->addWidget(m_convertBar);

    // What the menus and the model's commands reach of the window.
    ConversionModel::CommandHooks hooks;
    // These hooks let commands built from the model, such as those in BatchRecords, reach
    // window-level actions without the model knowing the view.
    hooks.openPanel = [this] { openPanel(); };
    hooks.revealDestination = [this] { m_destination->reveal(); };
    hooks.clearDestination = [this] { m_destination->requestClear(); };
    // Reports whether the chosen folder lists any entries; BatchRecords reads it to enable
    // clearing the destination.
    hooks.destinationHasEntries = [this] { return !m_destination->contents().isEmpty(); };
    hooks.openInPlayer = [this](const Item &row) { openInPlayer(row); };
    m_model->setCommandHooks(hooks);
    // The table gets the same handler for its own play gesture.
    m_table->openInPlayer = [this](const Item &row) { openInPlayer(row); };

    connect(m_player, &QToolButton::clicked, this, [this] {
        if (m_shell.openWindow)
            m_shell.openWindow(QStringLiteral("player"));
    });
    connect(m_listBar, &ListBar::addRequested, this, [this] { openPanel(); });
    connect(m_convertBar, &ConvertBar::convertRequested, this, [this] {
        // canConvert is checked when the request arrives, so a request made in a state that no
        // longer allows converting does nothing.
        if (m_model->canConvert())
            m_model->convert();
    });
    connect(m_inspector, &Inspector::changeDestinationRequested, this, [this] { chooseDestination(); });
    connect(m_inspector, &Inspector::showDestinationRequested, this, [this] { m_destination->reveal(); });
    connect(
        m_inspector, &Inspector::clearDestinationRequested, m_destination, &DestinationFolder::requestClear);
    // Mirrors the folder's clear request into the model and opens the confirmation when a request
    // starts; confirmClear ignores repeats while its box is open.
    connect(m_destination, &DestinationFolder::askingToClearChanged, this, [this] {
        m_model->setClearableCount(int(m_destination->clearableCount()));
        m_model->setAskingToClear(m_destination->askingToClear());
        if (m_destination->askingToClear())
            confirmClear();
    });
    connect(m_destination, &DestinationFolder::urlChanged, this, [this] {
        m_model->setDestination(m_destination->path());
    });
    // When the folder's contents change, outputs that no longer exist are dropped before the
    // summary is recounted.
    connect(m_destination, &DestinationFolder::folderChanged, this, [this] {
        pruneAndRevalidate();
        refreshDestination();
    });
    connect(m_model, &ConversionModel::convertingChanged, this, [this] {
        // After a run the folder may exist for the first time.
        if (!m_model->converting())
            m_destination->watch();
    });
    // Returning to the app re-watches the folder and prunes outputs removed elsewhere, but only
    // after the first show has loaded the destination.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive || !m_shown)
            return;
        m_destination->watch();
        pruneAndRevalidate();
    });
    connect(m_model, &ConversionModel::itemsChanged, this, &ConversionView::showListOrEmpty);
    // Every model change rebuilds and republishes the action records, then refreshes the
    // destination summary, in the order these connections are made.
    connect(m_model, &ConversionModel::changed, this, &ConversionView::publish);
    connect(m_model, &ConversionModel::changed, this, &ConversionView::refreshDestination);
    connect(&m_support, &Support::sheetChanged, this, &ConversionView::presentSupport);
    connect(&m_updater, &Updater::reportChanged, this, &ConversionView::presentReport);

    // No signal has fired yet, so these calls set the page, summary and commands for the model's
    // starting state.
    showListOrEmpty();
    refreshDestination();
    publish();
}

ConversionView::~ConversionView()
{
    // Withdraws every record published under this view, so the registry keeps no callables tied to
    // it.
    CommandRegistry::shared().withdraw(this);
}

void ConversionView::publish()
{
    // Records are rebuilt from the model on each call, because batchCommands copies values such as
    // hasItems and canConvert at build time.
    CommandRegistry &registry = CommandRegistry::shared();
    registry.publish(this, m_model->removeAction());
    registry.publish(this, m_model->openAction());
    registry.publish(this, m_model->batchCommands());
    registry.publish(this, m_model->moveAction());
}

void ConversionView::showListOrEmpty()
{
    // The cast gives both branches of the conditional the common type QWidget*.
    m_list->setCurrentWidget(m_model->items().isEmpty() ? static_cast<QWidget *>(m_empty) : m_table);
}

void ConversionView::refreshDestination()
{
    // While a run writes into the folder it is not listed.
    if (m_model->converting()) {
        // During a run the summary is empty and gets false, the same flag an empty folder gets.
        m_inspector->setDestinationSummary(QString(), false);
        return;
    }
    // For example 3 entries give summary(3) and true, while 0 entries give summary(0) and false.
    const qsizetype count = m_destination->contents().size();
    m_inspector->setDestinationSummary(DestinationFolder::summary(count), count > 0);
}

QCoro::Task<> ConversionView::openPanel()
{
    // self turns null if the view is deleted while the panel is open; the code after each co_await
    // checks it before touching members.
    QPointer<ConversionView> self(this);
    auto *panel = new SequenceAwareOpenPanel(&m_model->engine(), window());
    const QList<QUrl> chosen = co_await panel->run();
    // The panel is parented to the window, not the view, so it is scheduled for deletion once its
    // result is in.
    panel->deleteLater();
    // Cancelling yields an empty list and nothing is added.
    if (!self || chosen.isEmpty())
        co_return;
    co_await m_model->add(chosen);
}

void ConversionView::setDestination(const QString &folder)
{
    m_destination->setUrl(QUrl::fromLocalFile(folder));
}

void ConversionView::openInPlayer(const Item &row)
{
    // written maps row ids to outputs; a row without an output entry is only logged.
    const auto written = m_model->written();
    const auto output = written.constFind(row.id);
    if (output == written.constEnd()) {
        Trace::log(QStringLiteral("openInPlayer(%1): NO written url").arg(row.name));
        return;
    }
    Trace::log(QStringLiteral("openInPlayer -> %1").arg(output->path));
    // The request is stored in the inbox before the player window is opened.
    m_inbox.setRequest(output->url());
    if (m_shell.openWindow)
        m_shell.openWindow(QStringLiteral("player"));
}

QCoro::Task<> ConversionView::loadStandards()
{
    QPointer<ConversionView> self(this);
    try {
        // Any failure of the probe is caught below, so no engine error leaves this task, which
        // showEvent starts without awaiting.
        const ProbeResult probe = co_await m_model->engine().probe();
        if (self)
            m_model->setStandards(probe.videoStandards);
    } catch (...) {
        // The standards keep their value; the inspector shows none until a probe succeeds.
    }
}

QCoro::Task<> ConversionView::chooseDestination()
{
    QPointer<ConversionView> self(this);
    // The dialog starts in the current destination and accepts only folders.
    auto *panel = new QFileDialog(window(), QString(), m_destination->path());
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    panel->open();
    // open() keeps the dialog non-blocking; the coroutine resumes on finished with the result
    // code.
    const int result = co_await qCoro(panel, &QDialog::finished);
    const QStringList chosen = panel->selectedFiles();
    panel->deleteLater();
    if (!self || result != QDialog::Accepted || chosen.isEmpty())
        co_return;
    m_destination->choose(QUrl::fromLocalFile(chosen.first()));
}

QCoro::Task<> ConversionView::confirmClear()
{
    // m_confirming stops a second askingToClearChanged from stacking another box over the first.
    if (m_confirming)
        co_return;
    QPointer<ConversionView> self(this);
    m_confirming = true;
    // The confirmation title serves as both the window title and the main text, with the detail
    // set as informative text.
    auto *box = new QMessageBox(QMessageBox::Warning,
                                m_destination->confirmationTitle(),
                                m_destination->confirmationTitle(),
                                QMessageBox::NoButton,
                                window());
    box->setInformativeText(m_destination->confirmationMessage());
    QPushButton *move = box->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Cancel is the default button, so pressing Return does not move anything to the trash.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setWindowModality(Qt::WindowModal);
    box->open();
    co_await qCoro(box, &QMessageBox::finished);
    // Any way of closing other than the Move to Trash button counts as declined.
    const bool confirmed = box->clickedButton() == move;
    box->deleteLater();
    if (!self)
        co_return;
    m_confirming = false;
    // Clearing the request fires askingToClearChanged again, but askingToClear is now false, so no
    // new box opens.
    m_destination->setAskingToClear(false);
    if (!confirmed)
        co_return;
    // An empty optional from clear ends here without a message.
    const auto cleared = co_await m_destination->clear();
    if (!self || !cleared)
        co_return;
    if (cleared->error)
        m_model->setProblem(QStringLiteral("Could not clear the destination: ") + *cleared->error);
    else
        m_model->setLastLog(DestinationFolder::movedMessage(cleared->count));
    // Whether clearing succeeded or failed, outputs are pruned and the summary is recounted.
    pruneAndRevalidate();
    refreshDestination();
}

QCoro::Task<> ConversionView::runBesideCheck()
{
    // Guarded because the model may call this through its stored hook after the check object is
    // gone.
    QPointer<WriteBesideCheck> check(m_besideCheck);
    if (check)
        co_await check->run();
}

void ConversionView::pruneAndRevalidate()
{
    // Outputs in the set OutputChips::vanished returns are forgotten first, so revalidate sees
    // only the remaining ones.
    const QSet<QString> vanished = OutputChips::vanished(*m_model);
    if (!vanished.isEmpty())
        m_model->forgetOutputs(vanished);
    m_model->revalidate();
}

void ConversionView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system and are skipped; only shows the application
    // requests install the monitor or run first-show setup.
    if (event->spontaneous())
        return;
    m_clicks->install();
    if (m_shown)
        return;
    // m_shown makes the rest of this run once per view.
    m_shown = true;
    m_destination->load();
    m_destination->watch();
    m_clicks->install();
    loadStandards();
    // A sheet or report asked for while no batch window was open waits for this one; without it, asking
    // for the same kind again would change nothing and so show nothing.
    QTimer::singleShot(0, this, [this] {
        presentSupport();
        presentReport();
    });
    // The automatic update check starts 4000 ms after the first show, and only when
    // Updater::runsAutomaticCheck allows it.
    if (Updater::runsAutomaticCheck())
        QTimer::singleShot(4000, this, [this] { m_updater.check(false); });
}

void ConversionView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Like showEvent, only non-spontaneous hides remove the click monitor.
    if (!event->spontaneous())
        m_clicks->remove();
}

void ConversionView::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepting on enter and on each move keeps the drop offered while the cursor moves over the
    // view.
    if (!localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void ConversionView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void ConversionView::dropEvent(QDropEvent *event)
{
    const QList<QUrl> files = localFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    // The add task is started without being awaited, so the drop handler returns at once.
    m_model->add(files);
}

void ConversionView::presentSupport()
{
    // Nothing is shown unless Support has a sheet pending.
    if (!m_support.sheet())
        return;
    // The batch window is raised and activated before the sheet is presented on it.
    window()->raise();
    window()->activateWindow();
    QStringList names;
    for (const Item &row : m_model->items())
        names.append(row.name);
    // The details reflect the settings, item names and destination at the moment the sheet is
    // shown.
    const SupportDetails details = SupportDetails::gather(m_model->format(),
                                                          m_model->standard(),
                                                          m_model->includeAudio(),
                                                          m_model->ignoreKey(),
                                                          names,
                                                          QUrl::fromLocalFile(m_model->destination()));
    SupportSheet::present(window(), m_support, details);
}

void ConversionView::presentReport()
{
    const auto report = m_updater.report();
    if (!report)
        return;
    QMessageBox box(
        QMessageBox::NoIcon, QStringLiteral("Check for Updates"), *report, QMessageBox::Ok, window());
    box.setTextFormat(Qt::PlainText);
    // exec blocks until the box is dismissed; clearing the report afterwards keeps a later show
    // from presenting it again.
    box.exec();
    m_updater.clearReport();
}
