#include "StatusPopover.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

StatusPopover::StatusPopover(QWidget *parent)
    : QFrame(parent, Qt::Popup)
{
    setFrameShape(QFrame::StyledPanel);
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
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
    // At most 460 wide and 260 high; a longer text scrolls. A short text gets a frame to its size.
    constexpr int maxWidth = 460;
    constexpr int maxHeight = 260;
    constexpr int inset = 14;
    const QFontMetrics metrics(m_text->font());
    int longest = 0;
    for (const QString &line : text().split(u'\n'))
        longest = std::max(longest, metrics.horizontalAdvance(line));
    // The editor's own document margin and frame on both sides, and room for a scroll bar.
    const int slack = 2 * int(m_text->document()->documentMargin()) + 2 * m_text->frameWidth()
                      + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
    const int width = std::clamp(longest + slack + 2 * inset, 200, maxWidth);
    const QRect bounds
        = metrics.boundingRect(QRect(0, 0, width - 2 * inset - slack, 100000), Qt::TextWordWrap, text());
    const int height = std::clamp(bounds.height() + slack + metrics.lineSpacing() + 2 * inset, 48, maxHeight);
    resize(width, height);

    // Above the anchor (the bar sits at the window's bottom edge), from its leading edge, kept on the
    // screen; below it when there is no room above.
    const QScreen *screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen->availableGeometry();
    const QPoint corner = anchor->mapToGlobal(QPoint(0, 0));
    show();
    // The frame may have grown to its minimum when shown: place it by the size it has.
    const int x = std::clamp(corner.x(), room.left(), std::max(room.left(), room.right() - this->width()));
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
