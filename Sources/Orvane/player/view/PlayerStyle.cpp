#include "PlayerStyle.h"

#include <QApplication>
#include <QFontDatabase>

namespace PlayerStyle {

namespace {

// The body size of the desktop, in points; callout and caption keep their usual ratios to it.
QFont scaled(QFont font, double ratio)
{
    const double body = QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 10.0;
    font.setPointSizeF(body * ratio);
    return font;
}

} // namespace

QFont callout()
{
    return scaled(QApplication::font(), 12.0 / 13.0);
}

QFont caption(QFont::Weight weight)
{
    QFont font = scaled(QApplication::font(), 11.0 / 13.0);
    font.setWeight(weight);
    return font;
}

QFont calloutMonospaced()
{
    return scaled(QFontDatabase::systemFont(QFontDatabase::FixedFont), 12.0 / 13.0);
}

QColor secondary(const QPalette &palette)
{
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.6f);
    return colour;
}

QColor secondaryOnBlack()
{
    return QColor(235, 235, 245, 153);
}

QColor separator(const QPalette &palette)
{
    return palette.color(QPalette::Mid);
}

} // namespace PlayerStyle
