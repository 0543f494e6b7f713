/*
 * Shows the ConversionModel's rows through an ItemTableModel and ItemDelegate, and keeps the view
 * in step with the model. Selection is copied both ways, with m_syncing stopping the echo. The
 * model's focused row opens that row's Number field. The delegate's focus and Tab callbacks write
 * back into the model. Presses on an output chip in the Saves-as column bypass QTableView and go
 * to m_drag, which turns them into a click, double-click or drag. A 90 ms timer turns the status
 * spinner only while some row converts. The Name column fills the width the other columns leave
 * until the user resizes it.
 */
#include "ItemTableView.h"
#include "ItemDelegate.h"
#include "Orvane/batch/model/ConversionModel.h"
#include "Orvane/batch/model/ItemTableModel.h"
#include "Orvane/batch/model/OutputChips.h"
#include "Orvane/platform/FileManager.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>

namespace {

// Column widths (ideal, minimum), none with a maximum; the Name column takes what the others leave until
// the user gives it a width of its own.
struct Width
{
    int ideal;
    int minimum;
};
// Indexed by column number. The Name column's ideal is never read; fitNameColumn decides its
// width.
constexpr Width widths[] = {{0, 60}, {130, 110}, {86, 78}, {200, 150}, {130, 96}};

} // namespace

ItemTableView::ItemTableView(ConversionModel *model, QWidget *parent)
    : QTableView(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("itemTable"));
    m_table = new ItemTableModel(model, this);
    m_delegate = new ItemDelegate(this);
    m_delegate->tabWalk
        = [this](const QString &id, int key, Qt::KeyboardModifiers modifiers, const QString &text) {
              // When the model is gone this answers false, so Tab falls through to the platform's
              // focus movement.
              return m_model && m_model->tabWalk(id, key, modifiers, text);
          };
    m_delegate->fieldFocus = [this](const QString &id, bool focused) {
        if (!m_model)
            return;
        // A lost focus clears the focused row only if it still names this row. A focus-out that
        // arrives after another row's field gained focus therefore does not wipe out the newer
        // row.
        if (focused)
            m_model->setFocusedRow(id);
        else if (m_model->focusedRow() == id)
            m_model->setFocusedRow(std::nullopt);
    };
    setModel(m_table);
    setItemDelegate(m_delegate);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Edit triggers are only a click on an already selected cell or the edit key; mousePressEvent
    // separately opens a field on a press inside its frame.
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Matches the 36 px height that ItemDelegate::sizeHint returns.
    verticalHeader()->setDefaultSectionSize(36);
    QHeaderView *header = horizontalHeader();
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The header's own floor is only the Name column's minimum; columns with larger minimums are
    // held up by the sectionResized handler below.
    header->setMinimumSectionSize(widths[ItemTableModel::nameColumn].minimum);
    header->setStretchLastSection(false);
    // Every column can be widened by the user; the table scrolls sideways when they no longer fit.
    for (int column = 0; column < ItemTableModel::columnCount_; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        if (column != ItemTableModel::nameColumn)
            header->resizeSection(column, widths[column].ideal);
    }
    // No column gets narrower than its minimum. Dragging an edge sizes the column to its left and moves
    // the ones to its right along (the table scrolls sideways when they no longer fit): the Name column
    // is not shrunk or grown to make up for it, or the edge would not follow the pointer. It fills what
    // the others leave again when the table changes size, until the user sizes it.
    connect(header, &QHeaderView::sectionResized, this, [this, header](int column, int, int size) {
        if (column < 0 || column >= ItemTableModel::columnCount_)
            return;
        // Setting the column back emits sectionResized again with the minimum, which passes this
        // check. A column with a 110 px minimum dragged to 90 px snaps back to 110 px.
        if (size < widths[column].minimum) {
            header->resizeSection(column, widths[column].minimum);
            return;
        }
        // m_fittingName is set only while fitNameColumn resizes, so only the user's own resizes
        // pin the Name column.
        if (column == ItemTableModel::nameColumn && !m_fittingName)
            m_nameSizedByUser = true;
    });

    // Selection runs both ways, and m_syncing stops each direction from echoing back into the
    // other. A model reset reapplies the model's selection to the new rows.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &ItemTableView::selectionToModel);
    connect(m_table, &QAbstractItemModel::modelReset, this, &ItemTableView::selectionFromModel);
    connect(model, &ConversionModel::selectionChanged, this, &ItemTableView::selectionFromModel);
    connect(model, &ConversionModel::focusedRowChanged, this, &ItemTableView::focusedRowFromModel);
    connect(model, &ConversionModel::tableFocusedChanged, this, [this] {
        if (m_model && m_model->tableFocused() && !hasFocus())
            setFocus(Qt::OtherFocusReason);
    });
    // The spinner turns only while some row converts, and repaints only those cells.
    m_spinner.setInterval(90);
    connect(&m_spinner, &QTimer::timeout, this, &ItemTableView::spin);
    connect(model, &ConversionModel::rowStatusChanged, this, &ItemTableView::followConverting);
}

void ItemTableView::followConverting()
{
    if (!m_model)
        return;
    const QHash<QString, QString> statuses = m_model->rowStatus();
    const QLatin1String converting("converting");
    // An engine event changes one row's status: only that row is looked at, so that a run's events cost
    // the same in a long list as in a short one.
    if (const auto rows = m_model->changedOutcomeRows()) {
        for (const QString &id : *rows) {
            if (statuses.value(id) == converting)
                m_converting.insert(id);
            else
                m_converting.remove(id);
        }
    } else {
        m_converting.clear();
        for (auto it = statuses.cbegin(); it != statuses.cend(); ++it)
            if (it.value() == converting)
                m_converting.insert(it.key());
    }
    // An active timer is not restarted, so a stream of status events does not keep pushing back
    // the next tick.
    if (!m_converting.isEmpty() && !m_spinner.isActive())
        m_spinner.start();
    else if (m_converting.isEmpty())
        m_spinner.stop();
}

void ItemTableView::fitNameColumn()
{
    if (m_nameSizedByUser)
        return;
    QHeaderView *header = horizontalHeader();
    int others = 0;
    // Sums every column from sourceColumn to the last one: the width the Name column has to leave
    // for them.
    for (int column = ItemTableModel::sourceColumn; column < ItemTableModel::columnCount_; ++column)
        others += header->sectionSize(column);
    // If the other columns take 546 px of an 800 px viewport, Name gets 254 px. In a 500 px
    // viewport it gets its minimum, and the table scrolls sideways.
    const int width = std::max(widths[ItemTableModel::nameColumn].minimum, viewport()->width() - others);
    // An unchanged width returns early, so no needless sectionResized is emitted.
    if (header->sectionSize(ItemTableModel::nameColumn) == width)
        return;
    m_fittingName = true;
    header->resizeSection(ItemTableModel::nameColumn, width);
    m_fittingName = false;
}

void ItemTableView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    // Only a change of width refits: the sideways scroll bar that shows up once a column was widened
    // past the edge changes the height alone, and the columns stay as the user dragged them.
    if (viewport()->width() == m_fittedWidth)
        return;
    m_fittedWidth = viewport()->width();
    fitNameColumn();
}

QRect ItemTableView::chipRect(int row) const
{
    const QModelIndex index = m_table->index(row, ItemTableModel::savesAsColumn);
    // Empty unless the Saves-as cell currently shows a chip, so rows with other status contents
    // are never hit.
    if (!index.isValid() || m_table->cellOf(row, ItemTableModel::savesAsColumn) != ItemTableModel::Cell::chip)
        return {};
    QStyleOptionViewItem option;
    // Takes the view's font and other options as painting does, so the chip is placed where the
    // delegate drew it.
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return ItemDelegate::chipRect(option, index);
}

int ItemTableView::chipAt(const QPoint &point) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || index.column() != ItemTableModel::savesAsColumn)
        return -1;
    return chipRect(index.row()).contains(point) ? index.row() : -1;
}

bool ItemTableView::pressChip(QMouseEvent *event, int clicks)
{
    if (event->button() != Qt::LeftButton || !m_model)
        return false;
    const int row = chipAt(event->position().toPoint());
    if (row < 0)
        return false;
    // The callbacks capture the row id, not the row number. Each looks the row up again when it
    // runs and does nothing if the row is gone or the model was destroyed.
    const QString id = m_table->rowId(row);
    m_drag.urls = [this, id] {
        const auto item = m_model ? m_model->row(id) : std::nullopt;
        return item ? OutputChips::draggedURLs(*m_model, *item) : QList<QUrl> {};
    };
    m_drag.click = [this, id](Qt::KeyboardModifiers modifiers) {
        if (const auto item = m_model ? m_model->row(id) : std::nullopt)
            OutputChips::pick(*m_model, *item, modifiers);
    };
    m_drag.doubleClick = [this, id] {
        if (const auto item = m_model ? m_model->row(id) : std::nullopt; item && openInPlayer)
            openInPlayer(*item);
    };
    m_drag.press(event->position().toPoint(), clicks);
    // While m_chipPress is set, the moves and the release that follow go to m_drag instead of
    // QTableView, so dragging a chip never drags out a selection.
    m_chipPress = true;
    return true;
}

void ItemTableView::mousePressEvent(QMouseEvent *event)
{
    if (pressChip(event, 1))
        return;
    m_chipPress = false;
    // A press on a row's name or number field focuses that field, as a press on a field does anywhere.
    const QModelIndex index = indexAt(event->position().toPoint());
    // A left press inside an editable Number field only names the focused row. focusedRowFromModel
    // then opens the field, and the base press is skipped so the selection is left unchanged.
    if (event->button() == Qt::LeftButton && m_model && index.column() == ItemTableModel::numberColumn
        && (m_table->flags(index) & Qt::ItemIsEditable)
        && ItemDelegate::fieldRect(visualRect(index)).contains(event->position().toPoint())) {
        m_model->setFocusedRow(m_table->rowId(index.row()));
        return;
    }
    QTableView::mousePressEvent(event);
}

void ItemTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (pressChip(event, 2))
        return;
    m_chipPress = false;
    QTableView::mouseDoubleClickEvent(event);
}

void ItemTableView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_chipPress) {
        if ((event->buttons() & Qt::LeftButton) && m_drag.pressed())
            m_drag.drag(this);
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void ItemTableView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_chipPress && event->button() == Qt::LeftButton) {
        m_chipPress = false;
        // The release's modifiers reach m_drag, which can pass them to the click callback
        // (OutputChips::pick).
        m_drag.release(event->position().toPoint(), event->modifiers());
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void ItemTableView::keyPressEvent(QKeyEvent *event)
{
    // Outside editing, Delete and Backspace remove the selected rows. The key is accepted even
    // when nothing can be removed, so it goes no further.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && state() != EditingState) {
        if (m_model && m_model->canRemoveSelection())
            m_model->removeSelected();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void ItemTableView::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    if (m_model)
        m_model->setTableFocused(true);
}

void ItemTableView::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    if (m_model)
        m_model->setTableFocused(false);
}

void ItemTableView::contextMenuEvent(QContextMenuEvent *event)
{
    // Only a chip gets this menu; elsewhere the table's own context menu handling applies.
    const int row = chipAt(event->pos());
    if (row < 0) {
        QTableView::contextMenuEvent(event);
        return;
    }
    // Both entries act on this chip's output only, whatever else is picked.
    const QString path
        = m_table->index(row, ItemTableModel::savesAsColumn).data(ItemTableModel::outputPathRole).toString();
    QMenu menu(this);
    menu.addAction(QStringLiteral("Reveal in File Manager"), this, [path] { FileManager::reveal(path); });
    menu.addAction(QStringLiteral("Copy Path"), this, [path] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(path);
    });
    menu.exec(event->globalPos());
}

bool ItemTableView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && m_model) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int row = chipAt(help->pos());
        if (row >= 0) {
            if (const auto item = m_model->row(m_table->rowId(row)))
                QToolTip::showText(
                    help->globalPos(), OutputChips::dragHelp(*m_model, *item), viewport(), chipRect(row));
            // Returns true even when the row lookup fails, so the cell's own tooltip never appears
            // over a chip.
            return true;
        }
    }
    return QTableView::viewportEvent(event);
}

void ItemTableView::selectionToModel()
{
    // setSelection can notify back through ConversionModel::selectionChanged; m_syncing makes
    // selectionFromModel skip that echo.
    if (m_syncing || !m_model)
        return;
    QSet<QString> ids;
    // With whole-row selection, selectedRows gives one index for each selected row.
    for (const QModelIndex &index : selectionModel()->selectedRows())
        ids.insert(m_table->rowId(index.row()));
    m_syncing = true;
    m_model->setSelection(ids);
    m_syncing = false;
}

void ItemTableView::selectionFromModel()
{
    if (m_syncing || !m_model)
        return;
    QItemSelection wanted;
    // Ids with no row in the table are skipped. ClearAndSelect below replaces the view's selection
    // with exactly these rows, across every column.
    for (const QString &id : m_model->selection()) {
        const int row = m_table->rowOf(id);
        if (row >= 0)
            wanted.select(m_table->index(row, 0), m_table->index(row, ItemTableModel::columnCount_ - 1));
    }
    m_syncing = true;
    selectionModel()->select(wanted, QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
}

void ItemTableView::focusedRowFromModel()
{
    if (!m_model)
        return;
    const auto id = m_model->focusedRow();
    if (!id)
        return;
    const int row = m_table->rowOf(*id);
    if (row < 0)
        return;
    const QModelIndex field = m_table->index(row, ItemTableModel::numberColumn);
    // A row whose field is not editable is named as focused but gets no field.
    if (!(m_table->flags(field) & Qt::ItemIsEditable))
        return;
    // A field that already has focus is left alone.
    if (QWidget *open = indexWidget(field); open && open->hasFocus())
        return;
    // NoUpdate moves the current index to the field without changing the selection.
    selectionModel()->setCurrentIndex(field, QItemSelectionModel::NoUpdate);
    scrollTo(field);
    edit(field);
}

void ItemTableView::spin()
{
    // The phase wraps from 11 back to 0.
    m_delegate->spinnerPhase = (m_delegate->spinnerPhase + 1) % 12;
    const QRect visible = viewport()->rect();
    // Only rows on screen are walked, from the first visible row until a cell starts below the
    // viewport. On an empty table rowAt gives −1 and nothing is repainted.
    for (int row = rowAt(visible.top()); row >= 0 && row < m_table->rowCount(); ++row) {
        const QRect cell = visualRect(m_table->index(row, ItemTableModel::statusColumn));
        if (cell.top() > visible.bottom())
            break;
        // Only cells that show the spinner are repainted.
        if (m_table->cellOf(row, ItemTableModel::statusColumn) == ItemTableModel::Cell::converting)
            viewport()->update(cell);
    }
}
