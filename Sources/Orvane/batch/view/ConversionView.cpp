/*
 * Builds the batch window around one ConversionModel that it owns: a toolbar, the update banner, a
 * stack that switches between the empty state and the item table, the list bar, the inspector and
 * the convert bar. ConversionServices and BatchStartup are made around the model, and the widgets'
 * requests are wired to them. Model and services signals drive three refreshes. showListOrEmpty
 * picks the stacked page, refreshDestination fills the inspector's destination section, and
 * publish sends command records to the shared CommandRegistry, which the destructor withdraws.
 * Drops and the open panel both end in ConversionModel::add.
 */
#include "ConversionView.h"
#include "ConvertBar.h"
#include "EmptyState.h"
#include "FolderChooser.h"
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
#include "Orvane/batch/model/BatchStartup.h"
#include "Orvane/batch/model/ConversionModel.h"
#include "Orvane/batch/model/ConversionServices.h"
#include "Orvane/platform/FileDrop.h"
#include "Orvane/platform/Icons.h"
#include "Orvane/platform/SettingsStore.h"
#include "SequenceAwareOpenPanel.h"

#include <QDragEnterEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

namespace {

// The dropped URLs that name local files or folders.
QList<QUrl> localFiles(const QMimeData *mime)
{
    QList<QUrl> files;
    // A null or URL-less payload gives an empty list, which every drag handler treats as a
    // refusal.
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls()) {
        // Web links and local URLs with an empty path are left out.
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
    // The model comes first, because the services and the startup take references to it.
    m_model = new ConversionModel(SettingsStore::shared(), std::move(locate), this);
    m_services = new ConversionServices(
        *m_model,
        m_inbox,
        [&shell = m_shell](const QString &id) {
            if (shell.openWindow)
                shell.openWindow(id);
        },
        this);
    m_services->setFolderChooser(&FolderChooser::choose);
    m_services->setOpenPanel([this] { openPanel(); });
    m_startup = new BatchStartup(*m_model, *m_services, m_updater, m_support, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The toolbar: "Player" at its trailing end.
    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setIconSize(QSize(18, 18));
    // The expanding spacer takes all spare width, which pushes the Player button to the far end.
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
    m_list = new QStackedWidget(column);
    // The empty state and the table share the stack; showListOrEmpty picks a page by widget, so
    // their order here does not matter.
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
    // Stretch 1 gives all spare width to the list column.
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

    // Rows opened from the table take the same path through the services as openInPlayer().
    m_table->openInPlayer = [this](const Item &row) { m_services->openInPlayer(row); };

    connect(m_player, &QToolButton::clicked, this, [this] {
        if (m_shell.openWindow)
            m_shell.openWindow(QStringLiteral("player"));
    });
    connect(m_listBar, &ListBar::addRequested, this, [this] { openPanel(); });
    connect(m_convertBar, &ConvertBar::convertRequested, this, [this] {
        // The model is asked again when the request arrives, so a request made after converting
        // became impossible does nothing.
        if (m_model->canConvert())
            m_model->convert();
    });
    connect(m_inspector, &Inspector::changeDestinationRequested, this, [this] {
        m_services->chooseDestination();
    });
    connect(
        m_inspector, &Inspector::showDestinationRequested, this, [this] { m_services->revealDestination(); });
    connect(m_inspector, &Inspector::clearDestinationRequested, this, [this] { m_services->requestClear(); });
    // The signal fires on both changes; only the change to true opens the box.
    connect(m_model, &ConversionModel::askingToClearChanged, this, [this] {
        if (m_model->askingToClear())
            confirmClear();
    });
    connect(m_services,
            &ConversionServices::destinationContentsChanged,
            this,
            &ConversionView::refreshDestination);
    // File > Clear Destination… follows the folder's listing as the inspector's Clear… does.
    connect(m_services, &ConversionServices::destinationContentsChanged, this, &ConversionView::publish);
    // Activation counts only once the startup reports the window shown, so an activation before
    // the first show is ignored.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_startup->shown())
            m_services->applicationBecameActive();
    });
    connect(m_startup, &BatchStartup::supportSheetRequested, this, [this](const SupportDetails &details) {
        // The window is brought forward first, so the sheet does not open behind other windows.
        window()->raise();
        window()->activateWindow();
        SupportSheet::present(window(), m_support, details);
    });
    connect(m_startup, &BatchStartup::updateReportRequested, this, &ConversionView::presentReport);
    connect(m_model, &ConversionModel::itemsChanged, this, &ConversionView::showListOrEmpty);
    connect(m_model, &ConversionModel::changed, this, &ConversionView::publish);
    // The destination section follows only what it shows, so a run's many events list nothing.
    for (auto signal : {&ConversionModel::destinationChanged,
                        &ConversionModel::convertingChanged,
                        &ConversionModel::writeBesideChanged,
                        &ConversionModel::itemsChanged})
        connect(m_model, signal, this, &ConversionView::refreshDestination);

    // The signals cover only later changes, so the initial page, destination section and command
    // records are set here.
    showListOrEmpty();
    refreshDestination();
    publish();
}

ConversionView::~ConversionView()
{
    // The model and the services are children: they outlive this object's own members, and closing the
    // window as the widget goes moves the focus, which the model announces. Nothing may come back here.
    disconnect(m_model, nullptr, this, nullptr);
    disconnect(m_services, nullptr, this, nullptr);
    // Removes every record that publish() registered under this object.
    CommandRegistry::shared().withdraw(this);
}

void ConversionView::publish()
{
    // Every publication refreshes every menu. A record goes out only when what it says changed, so a
    // run's events, which change none of it, cost the menus nothing; its actions act on the model as it
    // is then, whichever record they were reached through.
    CommandRegistry &registry = CommandRegistry::shared();
    // The open record depends on nothing that changes, so it goes out only on the first call.
    if (!m_published)
        registry.publish(this, m_model->openAction());
    BatchCommands batch = m_model->batchCommands();
    if (!m_published || !batch.saysSameAs(m_publishedBatch)) {
        // The record lists the destination afresh. File > Clear Destination… and the inspector's Clear…
        // follow one listing: when the menu's item turns, the inspector's section is listed again too,
        // also when the change to the listing is one the services are still gathering.
        const bool listingTurned
            = m_published && batch.canClearDestination != m_publishedBatch.canClearDestination;
        registry.publish(this, batch);
        m_publishedBatch = std::move(batch);
        if (listingTurned)
            refreshDestination();
    }
    // The Edit menu asks the remove and move records whether they can run at each refresh; each goes out
    // again when its answer changes, so that the menu refreshes then.
    const bool canRemove = m_model->canRemoveSelection();
    if (!m_published || canRemove != m_publishedCanRemove) {
        registry.publish(this, m_model->removeAction());
        m_publishedCanRemove = canRemove;
    }
    // Both directions are kept as one pair, so a flip in either one republishes the move record.
    const std::pair moves {m_model->canMoveSelection(-1), m_model->canMoveSelection(1)};
    if (!m_published || moves != m_publishedMoves) {
        registry.publish(this, m_model->moveAction());
        m_publishedMoves = moves;
    }
    // From here on every call compares against the stored answers instead of publishing
    // everything.
    m_published = true;
}

void ConversionView::showListOrEmpty()
{
    // The cast gives both branches of the conditional one pointer type.
    m_list->setCurrentWidget(m_model->items().isEmpty() ? static_cast<QWidget *>(m_empty) : m_table);
}

void ConversionView::refreshDestination()
{
    // While a run writes into it the folder is not listed: the summary keeps its last count.
    if (m_model->converting()) {
        // The label's current text is passed back unchanged, and Clear stays off while the run
        // lasts.
        m_inspector->setDestinationSummary(m_inspector->destinationContents()->text(),
                                           false,
                                           m_services->canChangeDestination(),
                                           m_services->besideNote());
        return;
    }
    m_inspector->setDestinationSummary(m_services->contentsSummary(),
                                       m_services->canClearDestination(),
                                       m_services->canChangeDestination(),
                                       m_services->besideNote());
}

QCoro::Task<> ConversionView::openPanel()
{
    // The window may close while the panel is open; self tells whether the view is still there
    // afterwards.
    QPointer<ConversionView> self(this);
    auto *panel = new SequenceAwareOpenPanel(&m_model->engine(), window());
    const QList<QUrl> chosen = co_await panel->run();
    panel->deleteLater();
    // A cancelled panel gives an empty list, which adds nothing.
    if (!self || chosen.isEmpty())
        co_return;
    co_await m_model->add(chosen);
}

void ConversionView::setDestination(const QString &folder)
{
    m_services->destination().setUrl(QUrl::fromLocalFile(folder));
}

void ConversionView::openInPlayer(const Item &row)
{
    m_services->openInPlayer(row);
}

QCoro::Task<> ConversionView::confirmClear()
{
    // A second request while the box is open would otherwise stack another box.
    if (m_confirming)
        co_return;
    QPointer<ConversionView> self(this);
    m_confirming = true;
    auto *box = new QMessageBox(QMessageBox::Warning,
                                m_services->clearTitle(),
                                m_services->clearTitle(),
                                QMessageBox::NoButton,
                                window());
    box->setInformativeText(m_services->clearMessage());
    QPushButton *move = box->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    box->setWindowModality(Qt::WindowModal);
    // open() does not block; the coroutine resumes when the box emits finished.
    box->open();
    co_await qCoro(box, &QMessageBox::finished);
    // The clicked button is read before the box is scheduled for deletion; Cancel or Escape gives
    // false.
    const bool confirmed = box->clickedButton() == move;
    // The box is scheduled for deletion before the self check, so it goes even if the view is
    // gone.
    box->deleteLater();
    if (!self)
        co_return;
    m_confirming = false;
    // This emits askingToClearChanged with false, which opens nothing, and leaves the model ready
    // for the next request.
    m_model->setAskingToClear(false);
    if (confirmed)
        co_await m_services->clearDestination();
}

void ConversionView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show and hide events come from the window system, for example on minimising;
    // only Qt's own show and hide reach the startup.
    if (!event->spontaneous())
        m_startup->windowShown();
}

void ConversionView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_startup->windowHidden();
}

void ConversionView::dragEnterEvent(QDragEnterEvent *event)
{
    // Without local files the check stops before FileDrop::accept is called.
    if (localFiles(event->mimeData()).isEmpty() || !FileDrop::accept(event))
        event->ignore();
}

void ConversionView::dragMoveEvent(QDragMoveEvent *event)
{
    if (localFiles(event->mimeData()).isEmpty() || !FileDrop::accept(event))
        event->ignore();
}

void ConversionView::dropEvent(QDropEvent *event)
{
    const QList<QUrl> files = localFiles(event->mimeData());
    if (files.isEmpty() || !FileDrop::accept(event)) {
        event->ignore();
        return;
    }
    // Only the local file and folder URLs reach the model.
    m_model->add(files);
}

void ConversionView::presentReport(const QString &report)
{
    QMessageBox box(
        QMessageBox::NoIcon, QStringLiteral("Check for Updates"), report, QMessageBox::Ok, window());
    // Plain text shows the report's characters as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
    // exec() returns only after the box is closed, so the report is cleared once it has been read.
    m_updater.clearReport();
}
