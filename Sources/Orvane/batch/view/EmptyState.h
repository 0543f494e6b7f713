#pragma once

#include <QPointer>
#include <QWidget>

class ConversionModel;
class QLabel;

// What the list column shows while there are no rows: the drop prompt with the kinds of sources, and,
// when adding sources was refused, the window's problem in red, selectable. Main thread.
class EmptyState : public QWidget
{
    Q_OBJECT

public:
    explicit EmptyState(ConversionModel *model, QWidget *parent = nullptr);

    QLabel *problemLabel() const { return m_problem; }

private:
    void refresh();

    QPointer<ConversionModel> m_model;
    QLabel *m_problem = nullptr;
};
