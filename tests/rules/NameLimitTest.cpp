// The rule by which both the engine's check of the names and the window count a name against what its
// drive holds: bytes where the drive counts bytes, UTF-16 units where it counts those (FAT, exFAT,
// NTFS).
#include "Orvane/engine/NameLimit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Unit = NameLimit::Unit;

// U+20000, beyond the Basic Multilingual Plane: four bytes, two UTF-16 units.
QString wide(qsizetype count)
{
    return QString::fromUcs4(U"\U00020000", 1).repeated(count);
}

} // namespace

TEST(NameLimit, ANameIsCountedInTheUnitOfItsDrive)
{
    struct Case
    {
        const char *what;
        QString name;
        qsizetype bytes;
        qsizetype units;
    };
    const QList<Case> cases = {
        {"plain letters", QString(255, u'a'), 255, 255},
        {"one more", QString(256, u'a'), 256, 256},
        {"a letter with an accent, one unit", QString(100, QChar(0x00e9)), 200, 100},
        {"CJK of the plane, three bytes and one unit", QString(85, QChar(0x4e00)), 255, 85},
        {"CJK beyond the plane with .mov", wide(64) + ".mov", 260, 132},
        {"the most that fits in units", wide(127) + "a", 509, 255},
        {"one unit more", wide(128), 512, 256},
    };
    const NameLimit::Rule bytes {255, Unit::bytes};
    const NameLimit::Rule units {255, Unit::utf16};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bytes.lengthOf(c.name), c.bytes);
        EXPECT_EQ(units.lengthOf(c.name), c.units);
        EXPECT_EQ(bytes.fits(c.name), c.bytes <= 255);
        EXPECT_EQ(units.fits(c.name), c.units <= 255);
    }
}

TEST(NameLimit, RowsTooLongAreNamedWithTheirLengthInTheDrivesUnit)
{
    const QList<NameLimit::Row> rows = {{"row 1", wide(62) + "_0001.tga"}, {"row 2", "b_0001.tga"}};
    EXPECT_EQ(NameLimit::problem(rows, {255, Unit::utf16}), std::nullopt);
    EXPECT_EQ(NameLimit::problem(rows, {255, Unit::bytes}).value_or(QString()),
              "1 row would write a name too long for the destination, where names hold at most 255 bytes — "
              "row 1:\nrow 1: “"
                  + rows[0].name + "” (257 bytes)");
    EXPECT_EQ(NameLimit::problem(rows, {100, Unit::utf16}).value_or(QString()),
              "1 row would write a name too long for the destination, where names hold at most 100 UTF-16 "
              "units — row 1:\nrow 1: “"
                  + rows[0].name + "” (133 UTF-16 units)");
}

// The test's own drive (ext4, XFS, Btrfs or tmpfs) counts bytes; a destination not made yet is asked of
// the folder above it.
TEST(NameLimit, ADriveThatCountsBytesSaysSo)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const NameLimit::Rule rule = NameLimit::of(folder.path());
    EXPECT_EQ(rule, (NameLimit::Rule {255, Unit::bytes}));
    EXPECT_EQ(NameLimit::of(folder.filePath("not/yet")), rule);
    EXPECT_EQ(NameLimit::of(QString()), (NameLimit::Rule {255, Unit::bytes}));
}
