#include "ConversionView.h"
#include "ConversionModel.h"
#include "ConvertBar.h"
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
#include "Orvane/engine/Trace.h"
#include "Orvane/platform/FileManager.h"
#include "Orvane/platform/Icons.h"
#include "Orvane/platform/SettingsStore.h"
#include "SequenceAwareOpenPanel.h"

#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFrame>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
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
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(url);
    }
    return files;
}

// The destination's own entries, hidden ones left out; empty when it cannot be listed.
QStringList destinationEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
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
    m_model = new ConversionModel(SettingsStore::shared(), std::move(locate), this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The toolbar: "Player" at its trailing end.
    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setIconSize(QSize(18, 18));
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

    // The list column beside the inspector.
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setChildrenCollapsible(false);
    auto *column = new QWidget(m_split);
    column->setMinimumWidth(560);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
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
    m_inspector = new Inspector(m_model, m_split);
    m_split->addWidget(column);
    m_split->addWidget(m_inspector);
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 0);
    layout->addWidget(m_split, 1);

    m_convertBar = new ConvertBar(m_model, this);
    layout->addWidget(m_convertBar);

    // What the menus and the model's commands reach of the window.
    ConversionModel::CommandHooks hooks;
    hooks.openPanel = [this] { openPanel(); };
    hooks.revealDestination
        = [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(m_model->destination())); };
    hooks.clearDestination = [this] { confirmClear(); };
    hooks.destinationHasEntries = [this] { return !destinationEntries(m_model->destination()).isEmpty(); };
    hooks.openInPlayer = [this](const Item &row) { openInPlayer(row); };
    m_model->setCommandHooks(hooks);
    m_table->openInPlayer = [this](const Item &row) { openInPlayer(row); };

    connect(m_player, &QToolButton::clicked, this, [this] {
        if (m_shell.openWindow)
            m_shell.openWindow(QStringLiteral("player"));
    });
    connect(m_listBar, &ListBar::addRequested, this, [this] { openPanel(); });
    connect(m_convertBar, &ConvertBar::convertRequested, this, [this] {
        if (m_model->canConvert())
            m_model->convert();
    });
    connect(m_inspector, &Inspector::changeDestinationRequested, this, [this] { chooseDestination(); });
    connect(m_inspector, &Inspector::showDestinationRequested, this, [this] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_model->destination()));
    });
    connect(m_inspector, &Inspector::clearDestinationRequested, this, &ConversionView::confirmClear);
    connect(m_model, &ConversionModel::itemsChanged, this, &ConversionView::showListOrEmpty);
    connect(m_model, &ConversionModel::changed, this, &ConversionView::publish);
    connect(m_model, &ConversionModel::changed, this, &ConversionView::refreshDestination);
    connect(&m_support, &Support::sheetChanged, this, &ConversionView::presentSupport);
    connect(&m_updater, &Updater::reportChanged, this, &ConversionView::presentReport);

    showListOrEmpty();
    refreshDestination();
    publish();
}

ConversionView::~ConversionView()
{
    CommandRegistry::shared().withdraw(this);
}

void ConversionView::publish()
{
    CommandRegistry &registry = CommandRegistry::shared();
    registry.publish(this, m_model->removeAction());
    registry.publish(this, m_model->openAction());
    registry.publish(this, m_model->batchCommands());
    registry.publish(this, m_model->moveAction());
}

void ConversionView::showListOrEmpty()
{
    m_list->setCurrentWidget(m_model->items().isEmpty() ? static_cast<QWidget *>(m_empty) : m_table);
}

void ConversionView::refreshDestination()
{
    // While a run writes into the folder it is not listed.
    if (m_model->converting()) {
        m_inspector->setDestinationSummary(QString(), false);
        return;
    }
    const qsizetype count = destinationEntries(m_model->destination()).size();
    const QString summary
        = count == 0
              ? QStringLiteral("Empty")
              : QString::number(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
    m_inspector->setDestinationSummary(summary, count > 0);
}

QCoro::Task<> ConversionView::openPanel()
{
    QPointer<ConversionView> self(this);
    auto *panel = new SequenceAwareOpenPanel(&m_model->engine(), window());
    const QList<QUrl> chosen = co_await panel->run();
    panel->deleteLater();
    if (!self || chosen.isEmpty())
        co_return;
    co_await m_model->add(chosen);
}

void ConversionView::openInPlayer(const Item &row)
{
    const auto written = m_model->written();
    const auto output = written.constFind(row.id);
    if (output == written.constEnd()) {
        Trace::log(QStringLiteral("openInPlayer(%1): NO written url").arg(row.name));
        return;
    }
    Trace::log(QStringLiteral("openInPlayer -> %1").arg(output->path));
    m_inbox.setRequest(output->url());
    if (m_shell.openWindow)
        m_shell.openWindow(QStringLiteral("player"));
}

QCoro::Task<> ConversionView::loadStandards()
{
    QPointer<ConversionView> self(this);
    try {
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
    auto *panel = new QFileDialog(window(), QString(), m_model->destination());
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    panel->open();
    const int result = co_await qCoro(panel, &QDialog::finished);
    const QStringList chosen = panel->selectedFiles();
    panel->deleteLater();
    if (!self || result != QDialog::Accepted || chosen.isEmpty())
        co_return;
    m_model->setDestination(chosen.first());
    SettingsStore::shared().setValue(SettingsKey::destinationBookmark, chosen.first().toUtf8());
}

void ConversionView::confirmClear()
{
    const QStringList entries = destinationEntries(m_model->destination());
    if (m_model->converting() || entries.isEmpty())
        return;
    m_model->setClearableCount(int(entries.size()));
    m_model->setAskingToClear(true);
    const qsizetype n = entries.size();
    QMessageBox box(QMessageBox::Warning,
                    QStringLiteral("Move ") + QString::number(n)
                        + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items"))
                        + QStringLiteral(" to the Trash?"),
                    QStringLiteral("Move ") + QString::number(n)
                        + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items"))
                        + QStringLiteral(" to the Trash?"),
                    QMessageBox::NoButton,
                    window());
    box.setInformativeText(
        QStringLiteral("Everything in ") + m_model->destination()
        + QStringLiteral(" will go to the Trash, including anything Orvane did not write. You can "
                         "put it back from the Trash, unless the folder is on a volume that has "
                         "none - some network shares delete outright."));
    QPushButton *move = box.addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    m_model->setAskingToClear(false);
    if (box.clickedButton() != move)
        return;
    const QString folder = m_model->destination();
    int moved = 0;
    QString failure;
    for (const QString &entry : destinationEntries(folder)) {
        if (QFile::moveToTrash(QDir(folder).filePath(entry)))
            ++moved;
        else if (failure.isEmpty())
            failure = entry;
    }
    if (failure.isEmpty())
        m_model->setLastLog(QStringLiteral("Moved ") + QString::number(moved)
                            + (moved == 1 ? QStringLiteral(" item") : QStringLiteral(" items"))
                            + QStringLiteral(" to the Trash."));
    else
        m_model->setProblem(QStringLiteral("Could not clear the destination: ") + failure
                            + QStringLiteral(" could not be moved to the Trash."));
    m_model->revalidate();
    refreshDestination();
}

void ConversionView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || m_shown)
        return;
    m_shown = true;
    loadStandards();
    // A sheet or report asked for while no batch window was open waits for this one; without it, asking
    // for the same kind again would change nothing and so show nothing.
    QTimer::singleShot(0, this, [this] {
        presentSupport();
        presentReport();
    });
    if (Updater::runsAutomaticCheck())
        QTimer::singleShot(4000, this, [this] { m_updater.check(false); });
}

void ConversionView::dragEnterEvent(QDragEnterEvent *event)
{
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
    m_model->add(files);
}

void ConversionView::presentSupport()
{
    if (!m_support.sheet())
        return;
    window()->raise();
    window()->activateWindow();
    QStringList names;
    for (const Item &row : m_model->items())
        names.append(row.name);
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
    box.exec();
    m_updater.clearReport();
}
