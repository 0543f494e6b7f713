/*
 * A popup frame that shows read-only, selectable, word-wrapped text next to an anchor widget.
 * popUp sizes it to the current text and places it above the anchor, or below it when there is no
 * room above; each hide, including Qt dismissing the popup on an outside click, emits closed. The
 * frame is not deleted on close, so one instance can be shown again.
 */
#include "StatusPopover.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextBlock>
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
    // An equal text is not set again, which keeps the current selection and scroll.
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
    const int width = 440;
    const QFontMetrics metrics(m_text->font());
    const QRect bounds = metrics.boundingRect(QRect(0, 0, width - 40, 10000), Qt::TextWordWrap, text());
    const QRect screen
        = (anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen())->availableGeometry();
    // For example, text 100 px tall gives 140; on a 900 px screen the cap is 300, so the height
    // stays between 60 and 300.
    const int height = std::clamp(bounds.height() + 40, 60, std::max(60, screen.height() / 3));
    resize(width, height);

    const QPoint corner = anchor->mapToGlobal(QPoint(0, 0));
    int x = std::clamp(corner.x(), screen.left(), std::max(screen.left(), screen.right() - width));
    int y = corner.y() - height - 4;
    if (y < screen.top())
        y = corner.y() + anchor->height() + 4;
    move(x, y);
    show();
}

void StatusPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    emit closed();
}
