#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

// One titled pane of the player window: a title bar above a black content area, with an optional message
// centred over the content (a plane the clip does not have, no clip yet) and a 1-point separator line
// around the whole pane. The content takes whatever room the pane is given, so the four panes share the
// window's grid equally. Main thread.
class Quadrant : public QWidget
{
    Q_OBJECT

public:
    // The pane takes ownership of `content`, which may be null for a pane without content.
    Quadrant(const QString &title, QWidget *content, QWidget *parent = nullptr);

    QString title() const;
    void setAbsent(const std::optional<QString> &absent);
    std::optional<QString> absent() const { return m_absent; }
    QWidget *content() const { return m_content; }

    QSize sizeHint() const override { return QSize(0, 0); }
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_title;
    QWidget *m_content;
    QLabel *m_message;
    std::optional<QString> m_absent;
};
