#pragma once

#include <QIcon>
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
};
