#pragma once

#include <QFrame>

class QPlainTextEdit;

// The convert bar's detail popover: the whole text behind the one-line status, selectable, in a small
// popup that closes on any click outside it. Main thread.
class StatusPopover : public QFrame
{
    Q_OBJECT

public:
    explicit StatusPopover(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;
    // Shows the popover above `anchor` (the bar sits at the window's bottom edge), kept on screen.
    void popUp(QWidget *anchor);

signals:
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QPlainTextEdit *m_text = nullptr;
};
