/*
 * Draws a status line as a custom button: a tinted chevron at the left edge, then the status text
 * in a smaller font, shortened in the middle to fit. Each setter returns early when nothing
 * changed. setDetail also sets the enabled state and tooltip, so the button can be used only while
 * a detail exists. sizeHint asks for the whole text, while minimumSizeHint asks only for the width
 * of "Ready.".
 */
#include "StatusButton.h"
#include "Orvane/platform/Icons.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {

// Both the square pixmap size and the width of the chevron column before the gap.
constexpr int chevronSize = 10; // the caption font's size
constexpr int gap = 8;
const QColor blockingRed(0xd1, 0x33, 0x2e);

// Window text at 62% opacity, used for the text when nothing blocks and for the chevron when there
// is no detail.
QColor secondary(const QPalette &palette)
{
    QColor colour = palette.color(QPalette::Active, QPalette::WindowText);
    colour.setAlphaF(0.62);
    return colour;
}

} // namespace

StatusButton::StatusButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("status"));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Disabled until setDetail gives a non-empty detail.
    setEnabled(false);
}

void StatusButton::setStatus(const QString &status, bool blocking)
{
    if (status == m_status && blocking == m_blocking)
        return;
    m_status = status;
    m_blocking = blocking;
    // updateGeometry is needed because sizeHint depends on the status text's width.
    updateGeometry();
    update();
}

void StatusButton::setDetail(const QString &detail)
{
    if (detail == m_detail)
        return;
    m_detail = detail;
    setEnabled(hasDetail());
    setToolTip(m_detail);
    update();
}

void StatusButton::setShowingDetail(bool showing)
{
    if (showing == m_showing)
        return;
    m_showing = showing;
    update();
}

QString StatusButton::symbol() const
{
    return hasDetail() && m_showing ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
}

QFont StatusButton::textFont() const
{
    // The callout font: a little smaller than the body text.
    QFont callout = font();
    // 12/13 of the widget font, for example 13 pt to 12 pt; sizeHint, eliding and painting all use
    // it.
    callout.setPointSizeF(font().pointSizeF() * 12.0 / 13.0);
    return callout;
}

QRect StatusButton::textRect() const
{
    return rect().adjusted(chevronSize + gap, 0, 0, 0);
}

QString StatusButton::shownText() const
{
    // The width left after the chevron and gap, clamped at 0 so a very narrow widget shows an
    // empty string.
    return QFontMetrics(textFont()).elidedText(m_status, Qt::ElideMiddle, std::max(0, textRect().width()));
}

QColor StatusButton::textColour() const
{
    return m_blocking ? blockingRed : secondary(palette());
}

QColor StatusButton::symbolColour() const
{
    return hasDetail() ? palette().color(QPalette::Active, QPalette::WindowText) : secondary(palette());
}

QSize StatusButton::sizeHint() const
{
    const QFontMetrics metrics(textFont());
    return {chevronSize + gap + metrics.horizontalAdvance(m_status), std::max(chevronSize, metrics.height())};
}

QSize StatusButton::minimumSizeHint() const
{
    const QFontMetrics metrics(textFont());
    return {chevronSize + gap + metrics.horizontalAdvance(QStringLiteral("Ready.")),
            std::max(chevronSize, metrics.height())};
}

void StatusButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPixmap chevron = Icons::tinted(symbol(), symbolColour(), chevronSize, devicePixelRatioF());
    // Centres the chevron vertically: a height of 20 puts it at y 5.
    painter.drawPixmap(0, (height() - chevronSize) / 2, chevron);
    painter.setFont(textFont());
    painter.setPen(textColour());
    painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
