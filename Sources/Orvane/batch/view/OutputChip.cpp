/*
 * Measures and paints output chips as pure functions of a Look, a cell, the painter's font and the
 * palette, keeping no state between calls. Both paint() and placement() go through sizeFor(), so
 * the rectangle paint() returns matches what placement() predicts for the same font. The chip sits
 * at the cell's left edge, clipped to the cell, and its name and optional detail line are elided
 * to fit.
 */
#include "OutputChip.h"
#include "Orvane/platform/Icons.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr int chipHeight = 30;
constexpr int symbolSize = 14;
constexpr int spacing = 6;
constexpr int marginX = 6;
constexpr int marginY = 2;
constexpr qreal radius = 5;

QFont captionFont(const QFont &base)
{
    QFont caption = base;
    caption.setPointSizeF(base.pointSizeF() * 10.0 / 13.0);
    return caption;
}

} // namespace

bool OutputChip::isDark(const QPalette &palette)
{
    // QColor lightness runs from 0 to 255, so a window colour below the midpoint counts as the
    // dark appearance.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor OutputChip::textColour(const QPalette &palette)
{
    return isDark(palette) ? QColor(255, 255, 255, 235) : QColor(0, 0, 0, 217);
}

QColor OutputChip::backgroundColour(const QPalette &palette)
{
    // In dark mode the background is white at about 10% opacity over the window; in light mode it
    // is opaque white.
    return isDark(palette) ? QColor(255, 255, 255, 26) : QColor(255, 255, 255);
}

QSize OutputChip::sizeFor(const Look &look, const QFont &font)
{
    // Widths are rounded up from the fractional advance: a rect of the rounded-down advance makes the
    // painted text elide its last characters.
    const QFontMetricsF name(font);
    int textWidth = int(std::ceil(name.horizontalAdvance(look.name)));
    int textHeight = int(std::ceil(name.height()));
    if (!look.detail.isEmpty()) {
        const QFontMetricsF detail(captionFont(font));
        textWidth = std::max(textWidth, int(std::ceil(detail.horizontalAdvance(look.detail))));
        textHeight += int(std::ceil(detail.height()));
    }
    // Height is the text block or the 14-point symbol, whichever is taller, plus 2 points above
    // and below, capped at 30. For example, a 16-point name and a 13-point detail give 29 + 4 =
    // 33, cut to 30. Width is 6 + 14 + 6 + text + 6, which is the text width plus 32.
    const int height = std::min(chipHeight, std::max(textHeight, symbolSize) + 2 * marginY);
    return {marginX + symbolSize + spacing + textWidth + marginX, height};
}

QRect OutputChip::placement(const QRect &cell, const Look &look, const QFont &font)
{
    const QSize size = sizeFor(look, font);
    const int width = std::min(size.width(), cell.width());
    const int height = std::min(size.height(), cell.height());
    // The chip is left-aligned and vertically centred. A 24-point chip in a 40-point cell starts 8
    // points below the cell's top.
    return {cell.left(), cell.top() + (cell.height() - height) / 2, width, height};
}

QRect OutputChip::paint(QPainter *painter, const QRect &cell, const Look &look, const QPalette &palette)
{
    const QFont font = painter->font();
    const QRect chip = placement(cell, look, font);
    const QColor accent = palette.color(QPalette::Highlight);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // The outline is inset by a quarter point so the 0.5-point stroke stays inside the chip
    // rectangle.
    outline.addRoundedRect(QRectF(chip).adjusted(0.25, 0.25, -0.25, -0.25), radius, radius);
    painter->fillPath(outline, look.picked ? accent : backgroundColour(palette));
    painter->setPen(QPen(look.picked ? accent : QColor(0, 0, 0, 46), 0.5));
    painter->drawPath(outline);

    const QColor symbolColour = look.picked     ? QColor(Qt::white)
                                : look.isFolder ? QColor(0xf0, 0x8c, 0x1a)
                                                : QColor(0x2f, 0x7c, 0xe0);
    const QPixmap symbol
        = Icons::tinted(look.isFolder ? QStringLiteral("folder.fill") : QStringLiteral("doc.fill"),
                        symbolColour,
                        symbolSize,
                        painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
    const int symbolX = chip.left() + marginX;
    painter->drawPixmap(symbolX, chip.top() + (chip.height() - symbolSize) / 2, symbol);

    const int textX = symbolX + symbolSize + spacing;
    // QRect::right() is left + width − 1, hence the + 1. The text area runs from just after the
    // symbol to the right margin.
    const QRect text(
        textX, chip.top() + marginY, chip.right() - marginX - textX + 1, chip.height() - 2 * marginY);
    const QColor ink = textColour(palette);
    const QFontMetrics nameMetrics(font);
    QRect nameRect = text;
    QRect detailRect;
    if (!look.detail.isEmpty()) {
        const QFont caption = captionFont(font);
        const int total = nameMetrics.height() + QFontMetrics(caption).height();
        // The name and the detail are centred as one block. When they are taller than the text
        // area, the offset is clamped to 0 so the name starts at the top.
        const int top = text.top() + std::max(0, (text.height() - total) / 2);
        nameRect = QRect(text.left(), top, text.width(), nameMetrics.height());
        detailRect = QRect(text.left(), nameRect.bottom() + 1, text.width(), QFontMetrics(caption).height());
    }
    painter->setPen(ink);
    painter->drawText(nameRect,
                      Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(look.name, Qt::ElideMiddle, nameRect.width()));
    if (!look.detail.isEmpty()) {
        const QFont caption = captionFont(font);
        painter->setFont(caption);
        QColor faint = ink;
        // The detail is drawn in the smaller caption font at 60% of the name's opacity. The
        // earlier save() and the restore() below keep that font and pen from leaking into later
        // cells.
        faint.setAlphaF(ink.alphaF() * 0.6);
        painter->setPen(faint);
        painter->drawText(detailRect,
                          Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(caption).elidedText(look.detail, Qt::ElideRight, detailRect.width()));
    }
    painter->restore();
    return chip;
}
