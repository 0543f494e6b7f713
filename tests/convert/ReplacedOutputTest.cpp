// The visible names what an output may not remove is kept under: they always fit the drive's limit on
// names, counted as the drive counts (bytes, or UTF-16 units on FAT, exFAT and NTFS), cut where a
// character as a person sees it ends (an accent written after its letter, an emoji joined from several
// stay whole).
#include "convert/ReplacedOutput.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace {

TEST(ReplacedOutput, AKeptNameFitsTheLimitAndCutsTheNameBetweenCharacters)
{
    const QString shortName = QStringLiteral("shot");
    const QString ascii(250, u'a');
    const QString threeByte(82, QChar(0x30a2)); // 246 bytes
    const QString twoByte(127, QChar(0x00e9)); // 254 bytes
    const QString accented = QString(247, u'a') + QStringLiteral("e\u0301"); // é as e and its accent
    const QString family = QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467", 5); // 18 bytes
    const QString wideThree(240, QChar(0x30a2)); // 720 bytes, 240 UTF-16 units
    QString beyondBmp; // 496 bytes, 248 UTF-16 units
    for (int n = 0; n < 124; ++n)
        beyondBmp += QString::fromUcs4(U"\U00020000", 1);
    const NameLimit::Rule utf16 {255, NameLimit::Unit::utf16};
    const struct Case
    {
        const char *what;
        QString name;
        QString mark;
        QString expected;
        NameLimit::Rule limit {};
    } cases[] = {
        {"a short name", shortName, {}, QStringLiteral("shot (kept)")},
        {"a short name, numbered", shortName, QStringLiteral("2"), QStringLiteral("shot (kept 2)")},
        {"a long name", ascii, {}, QString(248, u'a') + QStringLiteral(" (kept)")},
        {"three-byte characters, fits", threeByte, {}, threeByte + QStringLiteral(" (kept)")},
        {"three-byte characters, numbered",
         threeByte,
         QStringLiteral("10"),
         threeByte.left(81) + QStringLiteral(" (kept 10)")},
        {"three-byte characters, random part",
         threeByte,
         QStringLiteral("0123456789ab"),
         threeByte.left(78) + QStringLiteral(" (kept 0123456789ab)")},
        {"two-byte characters",
         twoByte,
         QStringLiteral("3"),
         twoByte.left(123) + QStringLiteral(" (kept 3)")},
        {"a letter and its accent at the cut", accented, {}, QString(247, u'a') + QStringLiteral(" (kept)")},
        {"an emoji joined from three at the cut",
         QString(240, u'a') + family,
         {},
         QString(240, u'a') + QStringLiteral(" (kept)")},
        {"an emoji joined from three that fits",
         QString(230, u'a') + family,
         {},
         QString(230, u'a') + family + QStringLiteral(" (kept)")},
        {"three-byte characters where names are counted in UTF-16 units",
         wideThree,
         {},
         wideThree + QStringLiteral(" (kept)"),
         utf16},
        {"characters of two UTF-16 units, exactly at the limit",
         beyondBmp,
         {},
         beyondBmp + QStringLiteral(" (kept)"),
         utf16},
        {"characters of two UTF-16 units, numbered",
         beyondBmp,
         QStringLiteral("2"),
         beyondBmp.left(246) + QStringLiteral(" (kept 2)"),
         utf16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray kept = ReplacedOutput::keptName(c.name, c.mark, c.limit);
        EXPECT_TRUE(c.limit.fits(QFile::decodeName(kept))) << kept.size() << " bytes";
        EXPECT_EQ(QFile::decodeName(kept), c.expected);
        EXPECT_EQ(QString::fromUtf8(kept).toUtf8(), kept) << "cut inside a character";
    }
}

} // namespace
