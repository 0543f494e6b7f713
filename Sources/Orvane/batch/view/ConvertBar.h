#pragma once

#include <QPointer>
#include <QWidget>

class ConversionModel;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class StatusPopover;

// The bar along the window's bottom: the one-line status with a disclosure for its whole text (shown in
// a popover while the model's showingDetail is on), the run's progress while it has rows to count, and
// Convert, or Stop while converting. Convert asks the window to start the run (convertRequested());
// Stop and the disclosure go straight to the model. Main thread.
class ConvertBar : public QWidget
{
    Q_OBJECT

public:
    explicit ConvertBar(ConversionModel *model, QWidget *parent = nullptr);

    QLabel *statusLabel() const { return m_status; }
    QToolButton *disclosure() const { return m_disclosure; }
    QProgressBar *progressBar() const { return m_progress; }
    QLabel *progressLabel() const { return m_count; }
    QPushButton *convertButton() const { return m_convert; }
    QPushButton *stopButton() const { return m_stop; }
    StatusPopover *popover() const { return m_popover; }

signals:
    void convertRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void refreshDetail();

    QPointer<ConversionModel> m_model;
    QLabel *m_status = nullptr;
    QToolButton *m_disclosure = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_convert = nullptr;
    QPushButton *m_stop = nullptr;
    StatusPopover *m_popover = nullptr;
    QString m_statusText;
};
