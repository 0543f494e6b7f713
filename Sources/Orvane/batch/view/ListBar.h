#pragma once

#include "Orvane/engine/Item.h"

#include <QPointer>
#include <QWidget>

class ConversionModel;
class QCheckBox;
class QLabel;
class QToolButton;

// The strip under the row table: Add and Remove, the "Number sequentially" switch (or a note for formats
// whose rows are not numbered) and the list's row and frame counts. Add asks the window to show its open
// panel through addRequested(); everything else goes straight to the model. Main thread.
class ListBar : public QWidget
{
    Q_OBJECT

public:
    explicit ListBar(ConversionModel *model, QWidget *parent = nullptr);

    // "<n> item(s) · <frames> frames"; empty for an empty list.
    static QString summary(const QList<Item> &items);

    QToolButton *addButton() const { return m_add; }
    QToolButton *removeButton() const { return m_remove; }
    QCheckBox *sequentialSwitch() const { return m_sequential; }
    QLabel *noteLabel() const { return m_note; }
    QLabel *summaryLabel() const { return m_summary; }

signals:
    void addRequested();

private:
    void refresh();

    QPointer<ConversionModel> m_model;
    QToolButton *m_add = nullptr;
    QToolButton *m_remove = nullptr;
    QCheckBox *m_sequential = nullptr;
    QWidget *m_noteBox = nullptr;
    QLabel *m_note = nullptr;
    QLabel *m_summary = nullptr;
};
