/*
 * Builds a non-modal file chooser whose list greys out the entries a SequenceGate refuses. Every
 * way of navigating (places, the up button, a typed path, a double click) leads to showFolder.
 * showFolder roots the view at the folder, tells the gate about it and starts refresh, which asks
 * the engine about the folder and applies the answer or the failure to the gate. GateProxy reads
 * the gate in flags() on every call, so regate only has to make the view query again and drop
 * refused rows from the selection. run waits for the first folder's answer, opens the panel, waits
 * for finished and returns m_chosen, which choose fills just before accepting.
 */
#include "SequenceAwareOpenPanel.h"
#include "Orvane/engine/Engine.h"
#include "Orvane/platform/Icons.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

// Greys out the entries the gate refuses; everything else passes through unchanged.
class GateProxy : public QIdentityProxyModel
{
public:
    // The gate is held by reference, not copied, so a change to it appears as soon as the view
    // asks for flags again.
    GateProxy(const SequenceGate &gate, QObject *parent)
        : QIdentityProxyModel(parent)
        , m_gate(gate)
    { }

    // Starts from the source flags and clears enabled and selectable for a valid index whose file
    // path the gate refuses; the cast relies on the panel's source model being a QFileSystemModel.
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags flags = QIdentityProxyModel::flags(index);
        const auto *files = static_cast<const QFileSystemModel *>(sourceModel());
        if (index.isValid() && !m_gate.enabled(files->filePath(mapToSource(index))))
            flags &= ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        return flags;
    }

    // Marks every row and column under parent as changed so the view calls flags() again; for
    // example 5 rows and 4 columns span (0,0) to (4,3). With no rows, no signal is sent, because
    // index(-1, …) would be invalid.
    void regate(const QModelIndex &parent)
    {
        const int rows = rowCount(parent);
        if (rows > 0)
            emit dataChanged(index(0, 0, parent), index(rows - 1, columnCount(parent) - 1, parent));
    }

private:
    const SequenceGate &m_gate;
};

namespace {

// Shared by every panel in the process, it is the fallback start folder when run is given none
// that can be used.
QString lastFolder;

// Takes the first non-empty candidate that is an existing directory, asked before lastFolder, as
// an absolute path. For example, with asked empty and lastFolder deleted, the result is the home
// folder.
QString startingFolder(const QString &asked)
{
    for (const QString &candidate : {asked, lastFolder}) {
        if (!candidate.isEmpty() && QFileInfo(candidate).isDir())
            return QFileInfo(candidate).absoluteFilePath();
    }
    return QDir::homePath();
}

} // namespace

// Default Options: several items, "Add" as title and button, and the default message.
SequenceAwareOpenPanel::SequenceAwareOpenPanel(Engine *engine, QWidget *parent)
    : SequenceAwareOpenPanel(engine, Options {}, parent)
{ }

SequenceAwareOpenPanel::Options SequenceAwareOpenPanel::singleItem()
{
    return Options {
        false,
        QStringLiteral("Open"),
        QStringLiteral("Choose an SWS folder or file, an EIF, a MOV, or the first TGA of a sequence")};
}

// The layout runs from top to bottom: message, path row, places beside the list, note, then
// buttons.
SequenceAwareOpenPanel::SequenceAwareOpenPanel(Engine *engine, Options options, QWidget *parent)
    : QDialog(parent)
    , m_engine(engine)
    , m_options(std::move(options))
{
    setWindowTitle(m_options.prompt);
    // Free-standing, like the folder chooser: the window behind stays usable while it is open.
    setWindowModality(Qt::NonModal);
    resize(780, 500);

    auto *layout = new QVBoxLayout(this);
    auto *message = new QLabel(m_options.message, this);
    message->setObjectName(QStringLiteral("message"));
    message->setTextFormat(Qt::PlainText);
    layout->addWidget(message);

    auto *pathRow = new QHBoxLayout;
    // With autoDefault off, this button never becomes the default button that Return would press.
    m_up = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogToParent), QString(), this);
    m_up->setToolTip(QStringLiteral("Enclosing folder"));
    m_up->setAutoDefault(false);
    pathRow->addWidget(m_up);
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("path"));
    m_path->setPlaceholderText(QStringLiteral("Type a folder or file and press Return"));
    // A text field takes a dragged file's name with whatever action the source proposed, a move included,
    // which lets a file manager delete the original.
    m_path->setAcceptDrops(false);
    pathRow->addWidget(m_path, 1);
    layout->addLayout(pathRow);

    // Shows files and folders without . and .., read-only, and with the root path at the
    // filesystem root so that any folder can be indexed.
    m_files = new QFileSystemModel(this);
    m_files->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs);
    m_files->setReadOnly(true);
    m_files->setRootPath(QDir::rootPath());
    m_proxy = new GateProxy(m_gate, this);
    m_proxy->setSourceModel(m_files);

    m_places = new QListWidget(this);
    m_places->setFixedWidth(150);
    // Skips a place whose path is empty or not an existing directory, such as an unset Movies
    // location; the click handler reads the path stored under UserRole.
    const auto addPlace = [this](const QString &title, const QString &path, const QString &symbol) {
        if (path.isEmpty() || !QFileInfo(path).isDir())
            return;
        auto *entry = new QListWidgetItem(Icons::named(symbol), title, m_places);
        entry->setData(Qt::UserRole, path);
    };
    addPlace(QStringLiteral("Home"), QDir::homePath(), QStringLiteral("folder"));
    addPlace(QStringLiteral("Videos"),
             QStandardPaths::writableLocation(QStandardPaths::MoviesLocation),
             QStringLiteral("folder"));
    addPlace(QStringLiteral("Desktop"),
             QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
             QStringLiteral("folder"));
    addPlace(QStringLiteral("Computer"), QDir::rootPath(), QStringLiteral("folder"));

    // A flat list with no expand arrows, so a folder opens only through entryActivated on a double
    // click.
    m_list = new QTreeView(this);
    m_list->setObjectName(QStringLiteral("entries"));
    m_list->setModel(m_proxy);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setSortingEnabled(true);
    m_list->sortByColumn(0, Qt::AscendingOrder);
    m_list->setSelectionMode(m_options.multiple ? QAbstractItemView::ExtendedSelection
                                                : QAbstractItemView::SingleSelection);
    // Size, type and date stay whole (a date runs wider than a column's default); names take the rest.
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Set after the section-wide ResizeToContents, so it overrides only column 0.
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setStretchLastSection(false);

    auto *browser = new QHBoxLayout;
    browser->setSpacing(8);
    browser->addWidget(m_places);
    browser->addWidget(m_list, 1);
    layout->addLayout(browser, 1);

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setTextFormat(Qt::PlainText);
    QFont small = m_note->font();
    // Scales the note to 11/13 of the label font, for example 13 pt to 11 pt.
    small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
    m_note->setFont(small);
    m_note->setForegroundRole(QPalette::PlaceholderText);
    m_note->setContentsMargins(16, 0, 16, 0);
    m_note->setMinimumHeight(16);
    layout->addWidget(m_note);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Cancel);
    m_confirm = buttons->addButton(m_options.prompt, QDialogButtonBox::AcceptRole);
    m_confirm->setDefault(true);
    // Stays disabled until selectionChanged finds at least one selected row.
    m_confirm->setEnabled(false);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Wired to choose rather than to the box's accepted signal, so the dialog accepts only when
    // something is chosen.
    connect(m_confirm, &QPushButton::clicked, this, &SequenceAwareOpenPanel::choose);
    connect(m_list, &QTreeView::doubleClicked, this, &SequenceAwareOpenPanel::entryActivated);
    connect(m_list->selectionModel(),
            &QItemSelectionModel::selectionChanged,
            this,
            &SequenceAwareOpenPanel::selectionChanged);
    connect(m_path, &QLineEdit::returnPressed, this, &SequenceAwareOpenPanel::pathEntered);
    connect(m_up, &QPushButton::clicked, this, [this] {
        // cdUp fails at the root, and the folder then stays as it is.
        QDir up(folder());
        if (up.cdUp())
            setFolder(up.absolutePath());
    });
    connect(m_places, &QListWidget::itemClicked, this, [this](QListWidgetItem *entry) {
        setFolder(entry->data(Qt::UserRole).toString());
    });
    // A sequence's frames may be listed before the engine answers; greying follows as rows appear.
    connect(m_files, &QFileSystemModel::directoryLoaded, this, [this](const QString &) { regate(); });
}

QString SequenceAwareOpenPanel::folder() const
{
    return m_files->filePath(m_proxy->mapToSource(m_list->rootIndex()));
}

// Starts showFolder and drops its task; the engine request goes on after this returns.
void SequenceAwareOpenPanel::setFolder(const QString &path)
{
    showFolder(path);
}

// Not a coroutine itself. For a path that is not a directory it returns a finished task and
// changes nothing. Otherwise it updates the view, path field, up button, lastFolder, gate and note
// at once, then hands back refresh's task so callers can wait for the engine's answer.
QCoro::Task<> SequenceAwareOpenPanel::showFolder(const QString &path)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    if (!QFileInfo(target).isDir())
        return []() -> QCoro::Task<> { co_return; }();
    const QModelIndex source = m_files->index(target);
    m_list->setRootIndex(m_proxy->mapFromSource(source));
    m_list->clearSelection();
    m_path->setText(QDir::toNativeSeparators(target));
    // At the root there is nothing above, so the up button is disabled.
    m_up->setEnabled(!QDir(target).isRoot());
    lastFolder = target;
    m_gate.show(target);
    m_note->setText(m_gate.note());
    regate();
    return refresh(target);
}

// The path is taken by value because this coroutine suspends and a reference could dangle. self
// detects that the panel was deleted while waiting, and then no member is touched. Without an
// engine, only the gate's fail is applied: the note, flags and signal stay as they are. An
// exception from the engine request counts as a failure.
QCoro::Task<> SequenceAwareOpenPanel::refresh(QString path)
{
    QPointer<SequenceAwareOpenPanel> self(this);
    if (!m_engine) {
        m_gate.fail(path);
        co_return;
    }
    bool applied = false;
    try {
        const SequenceInfo info = co_await m_engine->sequences(path);
        if (!self)
            co_return;
        applied = m_gate.apply(path, info);
    } catch (...) {
        if (!self)
            co_return;
        applied = m_gate.fail(path);
    }
    // When the gate did not take the answer, the note, the flags and gateChanged are all left
    // alone.
    if (!applied)
        co_return;
    m_note->setText(m_gate.note());
    regate();
    emit gateChanged();
}

// After the flags are refreshed, rows that are now disabled leave the selection, and
// selectionChanged is called directly so the confirm button is right even when no deselect took
// place.
void SequenceAwareOpenPanel::regate()
{
    m_proxy->regate(m_list->rootIndex());
    // An entry that became refused must not stay chosen.
    const QModelIndexList picked = m_list->selectionModel()->selectedRows();
    for (const QModelIndex &index : picked) {
        if (!(index.flags() & Qt::ItemIsEnabled))
            m_list->selectionModel()->select(index,
                                             QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    }
    selectionChanged();
}

// Awaits showFolder before open() so the start folder's gate is already applied when the panel
// appears. Cancelling, or the panel being deleted while waiting, yields an empty list; acceptance
// yields m_chosen as filled by choose.
QCoro::Task<QList<QUrl>> SequenceAwareOpenPanel::run(QString startFolder)
{
    QPointer<SequenceAwareOpenPanel> self(this);
    const QString start = startingFolder(startFolder);
    // The start folder's sequences are known before the panel shows, so that no later frame can be
    // picked in the moment before the engine answers.
    co_await showFolder(start);
    if (!self)
        co_return QList<QUrl> {};
    open();
    const int result = co_await qCoro(this, &QDialog::finished);
    if (!self || result != QDialog::Accepted)
        co_return QList<QUrl> {};
    co_return m_chosen;
}

QList<QUrl> SequenceAwareOpenPanel::chosen() const
{
    // Sorting by row alone is enough because every selected row shares the view's root as parent;
    // for example, clicking row 4 and then row 1 yields row 1 first. Disabled rows are filtered
    // once more.
    QList<QModelIndex> rows = m_list->selectionModel()->selectedRows();
    // The list's order, not the order of clicking.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) {
        return a.row() < b.row();
    });
    QList<QUrl> urls;
    for (const QModelIndex &index : rows) {
        if (index.flags() & Qt::ItemIsEnabled)
            urls.append(QUrl::fromLocalFile(m_files->filePath(m_proxy->mapToSource(index))));
    }
    return urls;
}

QString SequenceAwareOpenPanel::note() const
{
    return m_note->text();
}

// m_chosen is set before accept() so run can read it after finished; an empty choice leaves the
// panel open.
void SequenceAwareOpenPanel::choose()
{
    m_chosen = chosen();
    if (m_chosen.isEmpty())
        return;
    accept();
}

// A directory opens on a double click even when greyed out. An enabled file confirms the whole
// current selection, not only this index.
void SequenceAwareOpenPanel::entryActivated(const QModelIndex &index)
{
    const QString path = m_files->filePath(m_proxy->mapToSource(index));
    if (QFileInfo(path).isDir()) {
        setFolder(path);
        return;
    }
    if (index.flags() & Qt::ItemIsEnabled)
        choose();
}

// Expands "~" and "~/…" to the home folder. A directory is shown; an existing file shows its
// folder and is selected if enabled; text that names nothing is ignored. For example,
// "~/clips/a.tga" shows home/clips with a.tga selected.
void SequenceAwareOpenPanel::pathEntered()
{
    const QString typed = QDir::fromNativeSeparators(m_path->text().trimmed());
    const QString path = typed.startsWith(QLatin1String("~/"))
                             ? QDir::home().filePath(typed.mid(2))
                             : (typed == QLatin1String("~") ? QDir::homePath() : typed);
    const QFileInfo entry(path);
    if (entry.isDir()) {
        setFolder(entry.absoluteFilePath());
        return;
    }
    if (!entry.exists())
        return;
    setFolder(entry.absolutePath());
    const QModelIndex index = m_proxy->mapFromSource(m_files->index(entry.absoluteFilePath()));
    if (index.isValid() && (index.flags() & Qt::ItemIsEnabled))
        m_list->selectionModel()->select(index,
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Enabled while at least one row is selected.
void SequenceAwareOpenPanel::selectionChanged()
{
    m_confirm->setEnabled(!m_list->selectionModel()->selectedRows().isEmpty());
}
