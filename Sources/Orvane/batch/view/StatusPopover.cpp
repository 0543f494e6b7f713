#include "StatusPopover.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

StatusPopover::StatusPopover(QWidget *parent)
    : QFrame(parent, Qt::Popup)
{
    setFrameShape(QFrame::StyledPanel);
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("detail"));
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->viewport()->setAutoFillBackground(false);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    layout->addWidget(m_text);
}

void StatusPopover::setText(const QString &text)
{
    if (m_text->toPlainText() != text)
        m_text->setPlainText(text);
}

QString StatusPopover::text() const
{
    return m_text->toPlainText();
}

void StatusPopover::popUp(QWidget *anchor)
{
    // Wide enough for a sentence, tall enough for the text up to a third of the screen.
    const int width = 460;
    const QFontMetrics metrics(m_text->font());
    const QRect bounds = metrics.boundingRect(QRect(0, 0, width - 48, 100000), Qt::TextWordWrap, text());
    const QScreen *screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen->availableGeometry();
    const int height = std::clamp(bounds.height() + 36, 56, std::max(56, room.height() / 3));
    resize(width, height);

    // Above the anchor, its right edge under the anchor's, kept on the screen.
    const QPoint corner = anchor->mapToGlobal(QPoint(anchor->width(), 0));
    show();
    // The frame may have grown to its minimum when shown: place it by the size it has.
    const int x = std::clamp(
        corner.x() - this->width(), room.left(), std::max(room.left(), room.right() - this->width()));
    int y = corner.y() - this->height() - 4;
    if (y < room.top())
        y = corner.y() + anchor->height() + 4;
    move(x, y);
}

void StatusPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    emit closed();
}
