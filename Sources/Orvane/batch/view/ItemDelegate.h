#pragma once

#include <QStyledItemDelegate>

#include <functional>

// Draws the batch table's cells from what ItemTableModel says they show (symbols, tones, fields, chips,
// the status spinner) and edits the Number / Clip name column in a line field. Every keystroke is handed
// to the model at once; the field then shows the model's text (a clip name comes back upper-cased and
// cut). Tab and Shift-Tab in a field ask `tabWalk` whether focus moved to another row's field; when it
// did not, the key goes on to the platform's own focus movement out of the table. Holds no state
// per row. Main thread.
class ItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ItemDelegate(QObject *parent = nullptr);

    // The key press in a row's field; true when it moved focus (the press is then consumed).
    std::function<bool(const QString &rowId, int key, Qt::KeyboardModifiers modifiers, const QString &text)>
        tabWalk;
    // A row's field gained (true) or lost (false) keyboard focus.
    std::function<void(const QString &rowId, bool focused)> fieldFocus;
    // The converting spinner's phase, 0..11, advanced by the view while rows convert.
    int spinnerPhase = 0;

    void
    paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent,
                          const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor,
                              const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    // A cell's help: what the model gives for it (a row's whole error, why it was not converted), else
    // the cell's whole text when the cell shows it cut; nothing for a chip, which has help of its own.
    bool helpEvent(QHelpEvent *event,
                   QAbstractItemView *view,
                   const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    // The whole text of a cell that shows it cut at this size; empty when everything shows.
    static QString cutText(const QStyleOptionViewItem &option, const QModelIndex &index);

    // The chip's rectangle in a "Saves as" cell, for the view's hit testing.
    static QRect chipRect(const QStyleOptionViewItem &option, const QModelIndex &index);
    // The cell area a field takes inside its cell.
    static QRect fieldRect(const QRect &cell);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
