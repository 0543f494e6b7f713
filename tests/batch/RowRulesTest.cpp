// The batch window's pure rules: reading and writing numbers, sequential numbering, refused names, clip
// names, the status line and the closing message of a run.
#include "Orvane/batch/model/ConvertJob.h"
#include "Orvane/batch/model/RowNames.h"
#include "Orvane/batch/model/StatusLine.h"
#include "Orvane/batch/model/TypedNames.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

Item named(const QString &name)
{
    Item item;
    item.id = QStringLiteral("/src/") + name;
    item.name = name;
    return item;
}

TEST(TypedNamesTest, ReadsOnlyWholeSignedDecimalNumbersWithin64Bits)
{
    const struct
    {
        const char *text;
        std::optional<qint64> number;
    } cases[] = {
        {"7", 7},
        {"+5", 5},
        {"-3", -3},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"+", std::nullopt},
        {"1.5", std::nullopt},
        {"x", std::nullopt},
        {"\u0661", std::nullopt}, // an Arabic-Indic digit is not 0-9
    };
    for (const auto &c : cases)
        EXPECT_EQ(TypedNames::readNumber(QString::fromUtf8(c.text)), c.number) << c.text;
    EXPECT_EQ(TypedNames::writeNumber(-2), QStringLiteral("-2"));
}

// Each case: the rows' texts in "sws" before, and after seeding and filling.
TEST(TypedNamesTest, SeedsAnEmptyFirstRowAndFillsTheRowsBelow)
{
    const QString max = QString::number(std::numeric_limits<qint64>::max());
    const struct
    {
        QStringList before;
        QStringList after;
    } cases[] = {
        {{"", "7", "x"}, {"8", "9", "10"}},
        {{"5", ""}, {"5", "6"}},
        {{" 5", "1", "2"}, {" 5", "1", "2"}}, // blanks are no number and not empty
        {{"-3", "", ""}, {"-3", "-2", "-1"}},
        {{"007", "", ""}, {"007", "8", "9"}},
        {{"", "", ""}, {"1", "2", "3"}},
        {{"", "abc"}, {"1", "2"}},
        // Numbering stops at the largest number: rows past it keep what they had.
        {{QString::number(std::numeric_limits<qint64>::max() - 1), "a", "b"},
         {QString::number(std::numeric_limits<qint64>::max() - 1), max, "b"}},
        // No seed past the largest number; the first row stays empty and nothing is filled.
        {{"", max, "x"}, {"", max, "x"}},
    };
    for (const auto &c : cases) {
        TypedNames names;
        QStringList ids;
        for (int i = 0; i < c.before.size(); ++i) {
            ids << QStringLiteral("row%1").arg(i);
            if (!c.before.at(i).isEmpty())
                names.set(QStringLiteral("sws"), ids.last(), c.before.at(i));
        }
        names.seedFirst(ids, QStringLiteral("sws"));
        names.fillFromFirst(ids, QStringLiteral("sws"));
        QStringList after;
        for (const QString &id : ids)
            after << names.text(QStringLiteral("sws"), id);
        EXPECT_EQ(after, c.after) << c.before.join(QLatin1Char('|')).toStdString();
    }
}

TEST(TypedNamesTest, NumbersGoToBothNumberModesAndForgettingLeavesOtherRows)
{
    TypedNames names;
    names.set(QStringLiteral("sony"), QStringLiteral("b"), QStringLiteral("WIPE"));
    names.set(QStringLiteral("sws"), QStringLiteral("a"), QStringLiteral("4"));
    names.fillFromFirst({QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("sws"));
    EXPECT_EQ(names.text(QStringLiteral("eif"), QStringLiteral("b")), QStringLiteral("5"));
    EXPECT_EQ(names.text(QStringLiteral("eif"), QStringLiteral("a")),
              QString()); // the typed first stays "sws"
    EXPECT_EQ(names.text(QStringLiteral("sony"), QStringLiteral("b")), QStringLiteral("WIPE"));
    EXPECT_EQ(names.text(std::nullopt, QStringLiteral("a")), QString());

    EXPECT_TRUE(names.forget({QStringLiteral("b")}));
    EXPECT_EQ(names.text(QStringLiteral("sony"), QStringLiteral("b")), QString());
    EXPECT_EQ(names.text(QStringLiteral("sws"), QStringLiteral("a")), QStringLiteral("4"));
    EXPECT_FALSE(names.forget({}));
}

TEST(RowNamesTest, RefusedNamesAndClipNames)
{
    EXPECT_EQ(RowNames::refusedNames({}), QStringLiteral("Those files"));
    EXPECT_EQ(RowNames::refusedNames({named("A")}), QStringLiteral("A"));
    EXPECT_EQ(RowNames::refusedNames({named("A"), named("B")}), QStringLiteral("A and B"));
    EXPECT_EQ(RowNames::refusedNames({named("A"), named("B"), named("C")}), QStringLiteral("A and 2 others"));

    EXPECT_EQ(RowNames::correctedClipName(QStringLiteral("wipe1")), QStringLiteral("WIPE"));
    EXPECT_EQ(RowNames::correctedClipName(QStringLiteral("ab")), QStringLiteral("AB"));
    EXPECT_EQ(RowNames::correctedClipName(QStringLiteral("a-b")), QStringLiteral("A-B"));
    // Four characters as the user sees them: an accent made of two code points counts once.
    EXPECT_EQ(RowNames::correctedClipName(QStringLiteral("e\u0301abcd")), QStringLiteral("E\u0301ABC"));
    // A character beyond the Basic Multilingual Plane is never cut in two, whatever script stands beside it.
    EXPECT_EQ(RowNames::correctedClipName(QStringLiteral("\u0967\U0001F130\u24d0bc")),
              QStringLiteral("\u0967\U0001F130\u24b6B"));

    EXPECT_EQ(RowNames::lastComponent(QStringLiteral("/a/b/desk/")), QStringLiteral("desk"));
}

TEST(StatusLineTest, OneLineTable)
{
    const struct
    {
        const char *text;
        const char *line;
    } cases[] = {
        {"Names clash:", "Names clash."},
        {"Two rows need names — row 1, row 2:", "Two rows need names."},
        {"A — b - c:", "A."}, // the last em dash wins over a later hyphen
        {"A - b - c:", "A - b."},
        {"Plain line", "Plain line"},
        {"\n\n   Indented\nsecond", "Indented"},
        {"Ends in colon and blank: \t", "Ends in colon and blank."},
        {"Word:", "Word."},
        {":", "."},
        {"Done.:", "Done."},
        {"", ""},
        {"\u00a0 Wide:\u3000", "Wide."}, // space separators are trimmed like blanks
    };
    for (const auto &c : cases)
        EXPECT_EQ(StatusLine::oneLine(QString::fromUtf8(c.text)), QString::fromUtf8(c.line)) << c.text;
}

TEST(StatusLineTest, StatusPrecedenceAndDetail)
{
    StatusLine line;
    EXPECT_EQ(line.status(), QStringLiteral("Nothing to convert"));
    line.hasRows = true;
    EXPECT_EQ(line.status(), QStringLiteral("Ready."));
    line.lastLog = QStringLiteral("Done. 2 written to out.");
    EXPECT_EQ(line.status(), line.lastLog);
    // The text behind the last log is the detail only while the status shows that log.
    line.lastLogDetail = QStringLiteral("a.png: empty.\nb.txt: not a picture.");
    EXPECT_EQ(line.detail(), line.lastLogDetail);
    EXPECT_TRUE(line.hasDetail());
    line.problems
        = {QStringLiteral("First problem:\nrow 1"), QStringLiteral("Second"), QStringLiteral("Third")};
    EXPECT_EQ(line.status(), QStringLiteral("First problem.  (and 2 more)"));
    EXPECT_TRUE(line.hasDetail());
    EXPECT_EQ(line.detail(), QStringLiteral("First problem:\nrow 1\n\nSecond\n\nThird"));
    line.problem = QStringLiteral("Not added. A cannot share a batch:");
    EXPECT_EQ(line.status(), QStringLiteral("Not added. A cannot share a batch."));
    line.besideIssue = QStringLiteral("Not enough room.");
    EXPECT_EQ(line.status(), QStringLiteral("Not enough room."));
    // Two validation problems make a detail even when the shown detail is one line.
    EXPECT_EQ(line.detail(), QStringLiteral("Not enough room."));
    EXPECT_TRUE(line.hasDetail());
    line.scanning = true;
    EXPECT_EQ(line.status(), QStringLiteral("Reading files…"));
    line.converting = true;
    EXPECT_EQ(line.status(), QStringLiteral("Done. 2 written to out."));
    line.lastLog.clear();
    EXPECT_EQ(line.status(), QStringLiteral("Converting…"));

    StatusLine single;
    single.problems = {QStringLiteral("One line")};
    EXPECT_FALSE(single.hasDetail());
    EXPECT_EQ(single.status(), QStringLiteral("One line"));
}

TEST(ConvertJobTest, ClosingMessages)
{
    const auto closing = [](std::optional<qint64> converted,
                            std::optional<qint64> failed,
                            std::optional<bool> cancelled,
                            std::optional<QString> unsupported) {
        ConvertResult result;
        result.converted = converted;
        result.failed = failed;
        result.cancelled = cancelled;
        result.unsupported = unsupported;
        return ConvertJob::closing(result, QStringLiteral("Orvane Out"));
    };
    EXPECT_EQ(closing({}, {}, {}, {}).lastLog, QStringLiteral("Done. 0 written to Orvane Out."));
    EXPECT_EQ(closing(3, 2, {}, {}).lastLog, QStringLiteral("3 written, 2 failed."));
    EXPECT_EQ(closing(3, 0, {}, {}).lastLog, QStringLiteral("Done. 3 written to Orvane Out."));
    EXPECT_EQ(closing(1, 4, true, {}).lastLog, QStringLiteral("Stopped. 1 written."));
    const auto unsupported = closing(3, 2, true, QStringLiteral("EIF"));
    EXPECT_EQ(unsupported.problem, QStringLiteral("EIF output is not wired up yet."));
    EXPECT_FALSE(unsupported.lastLog);
}

// The closing line of a run that ended without its reply: the failure as one sentence, then the counts;
// rows that failed for reasons of their own are counted apart from those the run did not convert.
TEST(ConvertJobTest, ClosingLineOfARunCutShort)
{
    const struct
    {
        const char *failure;
        qint64 written;
        qint64 failed;
        qint64 notConverted;
        const char *line;
    } cases[] = {
        {"The engine stopped unexpectedly.",
         1,
         0,
         2,
         "Stopped: The engine stopped unexpectedly. 1 written, 2 not converted."},
        {"The engine stopped unexpectedly.",
         0,
         1,
         2,
         "Stopped: The engine stopped unexpectedly. 0 written, 1 failed, 2 not converted."},
        {"Broken pipe", 0, 0, 3, "Stopped: Broken pipe. 0 written, 3 not converted."},
        {"Could not write the outputs:\n/out/1.SWS\n/out/2.SWS",
         0,
         0,
         2,
         "Stopped: Could not write the outputs. 0 written, 2 not converted."},
        {"Is the disk full?", 2, 3, 1, "Stopped: Is the disk full? 2 written, 3 failed, 1 not converted."},
        {"", 0, 0, 1, "Stopped: The run did not finish. 0 written, 1 not converted."},
        {"%1 went away", 0, 1, 1, "Stopped: %1 went away. 0 written, 1 failed, 1 not converted."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConvertJob::cutShort(QString::fromUtf8(c.failure), c.written, c.failed, c.notConverted),
                  QString::fromUtf8(c.line))
            << c.failure;
}

} // namespace
