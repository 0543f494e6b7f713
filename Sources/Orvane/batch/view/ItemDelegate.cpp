/*
 * Draws every cell of the batch table from the cell kind and tone the model reports, and edits the
 * editable Number column in a line field. One set of geometry helpers, textArea and fieldRect, is
 * shared by paint, cutText and updateEditorGeometry, so the help that says a text is cut measures
 * the same box the text is drawn in, and an open field lies exactly over the frame painted for it.
 * The field hands each keystroke to the model and shows what the model kept. Its focus changes go
 * out through fieldFocus, and Tab goes first to tabWalk and then to the platform's own focus
 * chain.
 */
#include "ItemDelegate.h"
#include "Orvane/batch/model/ItemTableModel.h"
#include "Orvane/platform/Icons.h"
#include "OutputChip.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QToolTip>
#include <QtMath>

namespace {

using Cell = ItemTableModel::Cell;
using Tone = ItemTableModel::Tone;

// The text of the number field also starts this far into its cell: fieldRect starts 2 px in and
// textArea adds 4 more.
constexpr int cellInset = 6; // the leading inset of plain texts, lined up with the fields' text
constexpr int symbolSize = 16;

// Secondary and tertiary are the text colour at 62% and 32% opacity. Red and green use fixed
// colours, except on a selected row, where they fall back to the highlighted text colour so they
// stay readable on the highlight.
QColor toneColour(Tone tone, const QPalette &palette, bool selected)
{
    const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QColor colour = text;
    switch (tone) {
    case Tone::normal: return text;
    case Tone::secondary: colour.setAlphaF(0.62); return colour;
    case Tone::tertiary: colour.setAlphaF(0.32); return colour;
    case Tone::red: return selected ? text : QColor(0xd1, 0x33, 0x2e);
    case Tone::green: return selected ? text : QColor(0x2a, 0x9a, 0x3c);
    }
    return text;
}

// The caption is 10/13 of the base size: a 13 pt font gives a 10 pt caption, and a 9.1 pt font
// gives 7 pt.
QFont captionFont(const QFont &base)
{
    QFont caption = base;
    caption.setPointSizeF(base.pointSizeF() * 10.0 / 13.0);
    return caption;
}

// Twelve spokes, 30 degrees apart and clockwise from the top, drawn from 45% to 95% of the radius.
// A spoke's opacity is 0.15 + 0.85 × ((12 + i − phase) mod 12) / 11. At phase 3, spoke 3 is
// faintest at 0.15 and spoke 2 is fully opaque, so each step of the phase moves the bright head
// one spoke clockwise.
void drawSpinner(QPainter *painter, const QRect &box, int phase, const QColor &colour)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(box).center();
    const qreal outer = box.width() / 2.0;
    for (int i = 0; i < 12; ++i) {
        QColor spoke = colour;
        spoke.setAlphaF(0.15 + 0.85 * ((12 + i - phase) % 12) / 11.0);
        painter->setPen(QPen(spoke, 1.6, Qt::SolidLine, Qt::RoundCap));
        const qreal angle = qDegreesToRadians(i * 30.0);
        painter->drawLine(centre + QPointF(std::sin(angle), -std::cos(angle)) * outer * 0.45,
                          centre + QPointF(std::sin(angle), -std::cos(angle)) * outer * 0.95);
    }
    painter->restore();
}

// Where a cell's text goes: after the kind symbol, inside the field's frame, after a status symbol or
// the spinner, or across the cell.
QRect textArea(ItemTableModel::Cell cell, const QRect &cellRect)
{
    // Every cell's text area starts from the cell less 6 px on the left and 4 px on the right. In
    // a 200 px cell at x 0 that is 6..195; a name then starts at 30, after the 16 px symbol and an
    // 8 px gap.
    const QRect rect = cellRect.adjusted(cellInset, 0, -4, 0);
    switch (cell) {
    case Cell::name: return rect.adjusted(symbolSize + 8, 0, 0, 0);
    case Cell::numberField: return ItemDelegate::fieldRect(cellRect).adjusted(cellInset - 2, 0, -4, 0);
    // 14 px spinner plus a 6 px gap. The status symbols below are also 14 px, with a 5 px gap.
    case Cell::converting: return rect.adjusted(14 + 6, 0, 0, 0);
    case Cell::error:
    case Cell::done:
    case Cell::issue: return rect.adjusted(14 + 5, 0, 0, 0);
    default: return rect;
    }
}

} // namespace

ItemDelegate::ItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{ }

QRect ItemDelegate::fieldRect(const QRect &cell)
{
    // The field is at most 24 px tall, centred vertically. In a 36 px row it is 24 px tall and
    // starts 6 px down. It starts 2 px in and leaves 4 px on the right.
    const int height = std::min(cell.height() - 6, 24);
    return {cell.left() + 2, cell.top() + (cell.height() - height) / 2, cell.width() - 6, height};
}

QRect ItemDelegate::chipRect(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // The same texts and the same inset rectangle that paint gives the chip, so the view's hit
    // tests use the chip's drawn placement. The picked flag is passed as false here.
    OutputChip::Look look {index.data(Qt::DisplayRole).toString(),
                           index.data(ItemTableModel::outputDetailRole).toString(),
                           index.data(ItemTableModel::outputFolderRole).toBool(),
                           false};
    return OutputChip::placement(option.rect.adjusted(2, 2, -4, -2), look, option.font);
}

void ItemDelegate::paint(QPainter *painter,
                         const QStyleOptionViewItem &styleOption,
                         const QModelIndex &index) const
{
    QStyleOptionViewItem option = styleOption;
    // The text and icon are cleared so that the style's panel primitive only paints the row's
    // background and selection; each cell kind draws its own contents below.
    initStyleOption(&option, index);
    // The row's background and selection as the style draws them, without its text.
    option.text.clear();
    option.icon = QIcon();
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, option.widget);

    const bool selected = option.state & QStyle::State_Selected;
    const auto cell = index.data(ItemTableModel::cellRole).value<Cell>();
    const auto tone = index.data(ItemTableModel::toneRole).value<Tone>();
    const QString text = index.data(Qt::DisplayRole).toString();
    const QString symbol = index.data(ItemTableModel::symbolRole).toString();
    const QColor ink = toneColour(tone, option.palette, selected);
    const QRect rect = option.rect.adjusted(cellInset, 0, -4, 0);
    const QFontMetrics metrics(option.font);
    // Tinted pixmaps are rendered at the device's pixel ratio so symbols stay sharp on
    // high-density screens; without a device, 1.0 is used.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;

    painter->save();
    painter->setFont(option.font);
    switch (cell) {
    case Cell::name: {
        // Kind symbol, then the name over an optional note.
        const QColor symbolInk = toneColour(Tone::secondary, option.palette, selected);
        const QPixmap pixmap = Icons::tinted(symbol, symbolInk, symbolSize, ratio);
        painter->drawPixmap(rect.left(), rect.top() + (rect.height() - symbolSize) / 2, pixmap);
        const QRect column = textArea(cell, option.rect);
        const QString note = index.data(ItemTableModel::noteRole).toString();
        painter->setPen(ink);
        if (note.isEmpty()) {
            painter->drawText(column,
                              Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(text, Qt::ElideMiddle, column.width()));
            break;
        }
        const QFont caption = captionFont(option.font);
        const QFontMetrics small(caption);
        // The name and its caption are centred as one block. With a 16 px line and a 13 px caption
        // the block is 30 px, so in a 36 px column it starts 3 px down.
        const int total = metrics.height() + 1 + small.height();
        const int top = column.top() + (column.height() - total) / 2;
        painter->drawText(QRect(column.left(), top, column.width(), metrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(text, Qt::ElideMiddle, column.width()));
        painter->setFont(caption);
        painter->setPen(toneColour(Tone::secondary, option.palette, selected));
        painter->drawText(QRect(column.left(), top + metrics.height() + 1, column.width(), small.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          small.elidedText(note, Qt::ElideRight, column.width()));
        break;
    }
    case Cell::numberField: {
        // A field's look until it is edited: its frame, its text or the placeholder.
        QStyleOptionFrame frame;
        frame.initFrom(option.widget);
        frame.rect = fieldRect(option.rect);
        frame.state = QStyle::State_Enabled | QStyle::State_Sunken;
        frame.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, option.widget);
        frame.midLineWidth = 0;
        frame.palette = option.palette;
        style->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, painter, option.widget);
        const QRect inside = textArea(cell, option.rect);
        const QString placeholder = index.data(ItemTableModel::placeholderRole).toString();
        const bool showPlaceholder = text.isEmpty();
        // The field's frame is drawn without the selected state and keeps its own background, so
        // its ink ignores row selection: plain text colour for a value, tertiary for the
        // placeholder.
        painter->setPen(showPlaceholder ? toneColour(Tone::tertiary, option.palette, false)
                                        : option.palette.color(QPalette::Text));
        painter->drawText(
            inside,
            Qt::AlignLeft | Qt::AlignVCenter,
            metrics.elidedText(showPlaceholder ? placeholder : text, Qt::ElideRight, inside.width()));
        break;
    }
    case Cell::chip: {
        const OutputChip::Look look {text,
                                     index.data(ItemTableModel::outputDetailRole).toString(),
                                     index.data(ItemTableModel::outputFolderRole).toBool(),
                                     index.data(ItemTableModel::pickedRole).toBool()};
        OutputChip::paint(painter, option.rect.adjusted(2, 2, -4, -2), look, option.palette);
        break;
    }
    case Cell::converting: {
        const QRect box(rect.left(), rect.top() + (rect.height() - 14) / 2, 14, 14);
        // spinnerPhase is advanced by the view's timer; each repaint of this cell draws the
        // spinner one spoke further on.
        drawSpinner(painter, box, spinnerPhase, toneColour(Tone::normal, option.palette, selected));
        painter->setPen(ink);
        const QRect label = textArea(cell, option.rect);
        painter->drawText(
            label, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideRight, label.width()));
        break;
    }
    case Cell::error:
    case Cell::done:
    case Cell::issue: {
        const QPixmap pixmap = Icons::tinted(symbol, ink, 14, ratio);
        painter->drawPixmap(rect.left(), rect.top() + (rect.height() - 14) / 2, pixmap);
        painter->setPen(ink);
        const QRect label = textArea(cell, option.rect);
        // One line: a message with line feeds shows its first line.
        const QString line = text.section(u'\n', 0, 0);
        painter->drawText(
            label, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(line, Qt::ElideRight, label.width()));
        break;
    }
    default:
        painter->setPen(ink);
        painter->drawText(
            rect, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideMiddle, rect.width()));
        break;
    }
    painter->restore();
}

// Mirrors paint's layout: the same textArea and fonts decide whether a text overflows. A cut name
// returns the name and its note joined by a line feed, so the tooltip shows both.
QString ItemDelegate::cutText(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const auto cell = index.data(ItemTableModel::cellRole).value<Cell>();
    if (cell == Cell::chip)
        return {};
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect area = textArea(cell, option.rect);
    const QFontMetrics metrics(option.font);
    // Whole widths are compared, so a name shortened by middle elision counts as cut just like a
    // right-elided one.
    if (cell == Cell::name) {
        const QString note = index.data(ItemTableModel::noteRole).toString();
        const QFontMetrics small(captionFont(option.font));
        const bool cut = metrics.horizontalAdvance(text) > area.width()
                         || (!note.isEmpty() && small.horizontalAdvance(note) > area.width());
        return cut ? (note.isEmpty() ? text : text + u'\n' + note) : QString();
    }
    // A field that shows its placeholder has no text of its own to tell.
    if (text.isEmpty())
        return {};
    // One line is drawn: a text with line feeds is cut by that alone.
    const bool cut = text.contains(u'\n') || metrics.horizontalAdvance(text) > area.width();
    return cut ? text : QString();
}

bool ItemDelegate::helpEvent(QHelpEvent *event,
                             QAbstractItemView *view,
                             const QStyleOptionViewItem &option,
                             const QModelIndex &index)
{
    // Anything other than a tooltip for a valid index goes to the base delegate.
    if (!event || !view || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QString help = index.data(Qt::ToolTipRole).toString();
    if (help.isEmpty())
        help = cutText(option, index);
    // With no help to give, any tooltip still showing from another cell is hidden, and the event
    // is ignored and reported as unhandled.
    if (help.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    // Passing the cell's rectangle makes the tooltip close once the pointer leaves this cell.
    QToolTip::showText(event->globalPos(), help, view->viewport(), option.rect);
    return true;
}

QSize ItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QFontMetrics metrics(option.font);
    const QString text = index.data(Qt::DisplayRole).toString();
    // Width is the text plus the same 36 px of inset, symbol and gap that a name cell uses; for
    // 100 px of text that is 136 px. The height of 36 matches the view's fixed row height.
    return {metrics.horizontalAdvance(text) + 2 * cellInset + symbolSize + 8, 36};
}

QWidget *
ItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("rowField"));
    // Files dropped on the field are sources for the window to add, not text for the name.
    field->setAcceptDrops(false);
    field->setPlaceholderText(index.data(ItemTableModel::placeholderRole).toString());
    // destroyEditor and eventFilter read this row id back to report focus and Tab presses for the
    // right row.
    field->setProperty("rowId", index.data(ItemTableModel::rowIdRole));
    // The const_cast is needed because createEditor is const while installEventFilter takes a
    // non-const object. Installing the delegate as the filter lets eventFilter see the field's
    // focus and key events.
    field->installEventFilter(const_cast<ItemDelegate *>(this));
    // Every keystroke goes to the model; the field then shows what the model kept.
    const QPersistentModelIndex where(index);
    // textEdited fires only for the user's edits, not for setText, so correcting the text below
    // does not set off this handler again. The persistent index follows the row if rows move, and
    // becomes invalid if the row is removed.
    connect(field, &QLineEdit::textEdited, field, [field, where] {
        if (!where.isValid())
            return;
        auto *model = const_cast<QAbstractItemModel *>(where.model());
        model->setData(where, field->text(), Qt::EditRole);
        const QString kept = where.data(Qt::EditRole).toString();
        if (kept != field->text()) {
            // The cursor is kept but clamped to the kept text. If "abcd" is typed with the cursor
            // at 4 and the model keeps "ABC", the field shows "ABC" with the cursor at 3.
            const int cursor = std::min<int>(field->cursorPosition(), kept.size());
            field->setText(kept);
            field->setCursorPosition(cursor);
        }
    });
    return field;
}

void ItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *field = static_cast<QLineEdit *>(editor);
    const QString text = index.data(Qt::EditRole).toString();
    // The view calls this again when an open field's data changes. Setting the same text would
    // move the cursor to the end while the user types, so only a real difference is written.
    if (field->text() != text)
        field->setText(text);
}

void ItemDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    // A closed field no longer holds focus, however it was closed.
    if (fieldFocus)
        fieldFocus(editor->property("rowId").toString(), false);
    QStyledItemDelegate::destroyEditor(editor, index);
}

void ItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    const QString text = static_cast<QLineEdit *>(editor)->text();
    // Each keystroke has already written the text, so this normally writes nothing; a write is
    // made only when the model holds something else.
    if (index.data(Qt::EditRole).toString() != text)
        model->setData(index, text, Qt::EditRole);
}

void ItemDelegate::updateEditorGeometry(QWidget *editor,
                                        const QStyleOptionViewItem &option,
                                        const QModelIndex &) const
{
    // The open field covers exactly the frame paint drew, so opening it does not shift the text.
    editor->setGeometry(fieldRect(option.rect));
}

bool ItemDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) && fieldFocus)
        fieldFocus(watched->property("rowId").toString(), event->type() == QEvent::FocusIn);
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // A key press whose text is this single control character is also treated as a backward
        // tab.
        const bool backTab = key->text() == QString(QChar(0x19));
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || backTab) {
            const bool forward
                = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier) && !backTab;
            const QString id = watched->property("rowId").toString();
            if (tabWalk && tabWalk(id, key->key(), key->modifiers(), key->text()))
                return true;
            // Not moved: the platform's focus movement takes over, out of the table.
            auto *field = qobject_cast<QWidget *>(watched);
            // The field's parent is the view's viewport, whose parent is the view. Without a view,
            // false is returned and the key goes on to the field itself.
            if (auto *view = field ? qobject_cast<QAbstractItemView *>(field->parentWidget()->parentWidget())
                                   : nullptr) {
                // The field is closed before focus moves, with no hint, so the view does not open
                // another cell's editor on its own.
                emit closeEditor(field, QAbstractItemDelegate::NoHint);
                // The walk leaves the table: it skips the view's own descendants and any widget
                // that takes no Tab focus or is hidden or disabled. It stops when it reaches the
                // view again or runs out of widgets.
                QWidget *next = forward ? view->nextInFocusChain() : view->previousInFocusChain();
                while (next && next != view
                       && (view->isAncestorOf(next) || !(next->focusPolicy() & Qt::TabFocus)
                           || !next->isVisible() || !next->isEnabled()))
                    next = forward ? next->nextInFocusChain() : next->previousInFocusChain();
                if (next)
                    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                // The key is consumed either way, so the field never inserts or handles the Tab
                // itself.
                return true;
            }
            return false;
        }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}
