#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Icons by the design's symbol names ("xmark.octagon.fill", "play.rectangle", …): the desktop theme's
// icon of the matching freedesktop name when the theme has one, else a bundled drawing. An unknown
// symbol gives a null icon. Main thread (QIcon needs the GUI application).
class Icons
{
public:
    static QIcon named(const QString &symbol);
    // The freedesktop icon name that stands for a symbol, or empty when there is none.
    static QString themeName(const QString &symbol);
    // The symbol drawn in one colour (the bundled drawing's shape where there is one), size × size
    // device-independent pixels; null for an unknown symbol.
    static QPixmap
    tinted(const QString &symbol, const QColor &colour, int size, qreal devicePixelRatio = 1.0);
};
