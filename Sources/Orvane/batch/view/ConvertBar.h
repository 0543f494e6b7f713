#pragma once

#include <QPointer>
#include <QWidget>

class ConversionModel;
class QLabel;
class QProgressBar;
class QPushButton;
class StatusButton;
class StatusPopover;

// The bar along the window's bottom: the status button (a disclosure chevron and the one-line status,
// red while Convert is blocked; it opens a popover with the whole text while the model's showingDetail is
// on), the run's progress while it has rows to count, and Convert, or Stop while converting. Convert asks
// the window to start the run (convertRequested()); Stop and the status button go straight to the model.
// Main thread.
class ConvertBar : public QWidget
{
    Q_OBJECT

public:
    explicit ConvertBar(ConversionModel *model, QWidget *parent = nullptr);

    StatusButton *statusButton() const { return m_status; }
    QProgressBar *progressBar() const { return m_progress; }
    QLabel *progressLabel() const { return m_count; }
    QPushButton *convertButton() const { return m_convert; }
    QPushButton *stopButton() const { return m_stop; }
    StatusPopover *popover() const { return m_popover; }

signals:
    void convertRequested();

private:
    void refresh();
    void refreshDetail();

    QPointer<ConversionModel> m_model;
    StatusButton *m_status = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_convert = nullptr;
    QPushButton *m_stop = nullptr;
    StatusPopover *m_popover = nullptr;
};
