#pragma once

#include <QAbstractButton>
#include <QString>

// The convert bar's status: a disclosure chevron and the one-line status text, as one plain button. It
// is enabled only while there is more to show than the one line (its tooltip is then that whole text);
// the chevron points down while the popover shows. The text is red while something blocks Convert,
// secondary otherwise, and is shortened in the middle when it does not fit. Main thread.
class StatusButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit StatusButton(QWidget *parent = nullptr);

    // The status as given, and whether it is shown as blocking.
    void setStatus(const QString &status, bool blocking);
    QString status() const { return m_status; }
    bool blocking() const { return m_blocking; }
    // The whole text behind the status; empty when the one line says everything.
    void setDetail(const QString &detail);
    bool hasDetail() const { return !m_detail.isEmpty(); }
    void setShowingDetail(bool showing);
    bool showingDetail() const { return m_showing; }

    // The symbol drawn: "chevron.down" while the detail shows, else "chevron.right".
    QString symbol() const;
    // The status as drawn at the present width.
    QString shownText() const;
    QColor textColour() const;
    QColor symbolColour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont textFont() const;
    QRect textRect() const;

    QString m_status;
    QString m_detail;
    bool m_blocking = false;
    bool m_showing = false;
};
