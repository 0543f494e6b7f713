/*
 * Builds one pane from a title bar and a black area in which the message label is stacked over the
 * content, both filling the area. setAbsent shows or hides the message. paintEvent draws the
 * outline in the one-point margin the layout leaves.
 */
#include "Quadrant.h"
#include "PlayerStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

Quadrant::Quadrant(const QString &title, QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
{
    auto *pane = new QVBoxLayout(this);
    // The outline is painted in the 1-point margin, over the pane's edge.
    pane->setContentsMargins(1, 1, 1, 1);
    pane->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setAutoFillBackground(true);
    // The grid behind the panes is drawn in the separator colour; the bar keeps the window's own.
    QPalette barColours = bar->palette();
    // Taken from the application palette, because the bar's own palette inherits the grid's Window
    // colour, which is the separator colour.
    barColours.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
    bar->setPalette(barColours);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 4, 8, 4);
    m_title = new QLabel(title, bar);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(PlayerStyle::caption(QFont::Medium));
    QPalette titleColours = m_title->palette();
    // The application palette is used for the same reason, since this pane's palette carries the
    // grid's colours.
    titleColours.setColor(QPalette::WindowText, PlayerStyle::secondary(QApplication::palette()));
    m_title->setPalette(titleColours);
    barRow->addWidget(m_title);
    barRow->addStretch(1);
    pane->addWidget(bar);

    auto *area = new QWidget(this);
    area->setAutoFillBackground(true);
    QPalette black = area->palette();
    black.setColor(QPalette::Window, Qt::black);
    area->setPalette(black);
    area->setMinimumSize(0, 0);
    auto *layers = new QStackedLayout(area);
    // StackAll shows every layer at once, one over another, each filling the area.
    layers->setStackingMode(QStackedLayout::StackAll);
    m_message = new QLabel(area);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setMargin(16);
    m_message->setFont(PlayerStyle::callout());
    QPalette secondary = m_message->palette();
    secondary.setColor(QPalette::WindowText, PlayerStyle::secondaryOnBlack());
    m_message->setPalette(secondary);
    m_message->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_message->hide();
    layers->addWidget(m_message);
    // A null content leaves only the message in the area.
    if (m_content) {
        m_content->setParent(area);
        layers->addWidget(m_content);
    }
    // The message was added before the content, so it is raised to stay on top.
    m_message->raise();
    pane->addWidget(area, 1);
}

QString Quadrant::title() const
{
    return m_title->text();
}

void Quadrant::setAbsent(const std::optional<QString> &absent)
{
    // An unchanged message does nothing; render calls this on every model change.
    if (m_absent == absent)
        return;
    m_absent = absent;
    m_message->setText(absent.value_or(QString()));
    m_message->setVisible(absent.has_value());
    m_message->raise();
}

void Quadrant::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(PlayerStyle::separator(palette()));
    // Shrinking by one keeps the 1-pixel line inside the widget's last column and row.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
