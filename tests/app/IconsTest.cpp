#include "Orvane/platform/Icons.h"

#include <QDir>

#include <gtest/gtest.h>

// Desktops without an icon theme (and the offscreen tests) see the bundled drawings: every symbol the
// windows use must have one, and must draw.
TEST(Icons, EverySymbolHasADrawing)
{
    const QStringList drawings = QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")});
    ASSERT_FALSE(drawings.isEmpty());
    for (const QString &file : drawings) {
        const QString symbol = file.chopped(4);
        EXPECT_FALSE(Icons::themeName(symbol).isEmpty()) << symbol.toStdString();
        EXPECT_FALSE(Icons::named(symbol).pixmap(16, 16).isNull()) << symbol.toStdString();
    }
    for (const char *symbol : {"xmark.octagon.fill", "play.rectangle", "arrow.down.circle.fill"})
        EXPECT_TRUE(drawings.contains(QString::fromLatin1(symbol) + QStringLiteral(".svg"))) << symbol;
    EXPECT_TRUE(Icons::named(QStringLiteral("no.such.symbol")).isNull());
}
