#pragma once

#include "MultiFileDrag.h"

#include <QPointer>
#include <QSet>
#include <QTableView>
#include <QTimer>

#include <functional>

class ConversionModel;
class ItemDelegate;
class ItemTableModel;
struct Item;

// The batch window's row table: the rows of ItemTableModel with several rows selectable at once, the
// selection, keyboard focus and the focused name or number field kept in step with ConversionModel in
// both directions, Delete removing the selected rows, and the output chips' presses, drags, context menu
// and help. A chip press never selects a row. Main thread.
class ItemTableView : public QTableView
{
    Q_OBJECT

public:
    ItemTableView(ConversionModel *model, QWidget *parent = nullptr);

    ItemTableModel *table() const { return m_table; }
    // Hands a row's written output to the player (double click on a chip).
    std::function<void(const Item &row)> openInPlayer;

    // The chip's rectangle of a row in viewport coordinates, or an empty one when it has none.
    QRect chipRect(int row) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The row whose chip lies under a viewport point, or -1.
    int chipAt(const QPoint &point) const;
    bool pressChip(QMouseEvent *event, int clicks);
    void selectionToModel();
    void selectionFromModel();
    void focusedRowFromModel();
    void spin();
    // Keeps the rows being converted, and the spinner turning while there are any.
    void followConverting();
    // Gives the Name column the width the other columns leave, unless the user has sized it.
    void fitNameColumn();

    QPointer<ConversionModel> m_model;
    ItemTableModel *m_table = nullptr;
    ItemDelegate *m_delegate = nullptr;
    MultiFileDrag m_drag;
    bool m_chipPress = false;
    bool m_syncing = false;
    bool m_fittingName = false;
    bool m_nameSizedByUser = false;
    int m_fittedWidth = -1;
    QTimer m_spinner;
    // Ids of the rows whose status is "converting".
    QSet<QString> m_converting;
};
