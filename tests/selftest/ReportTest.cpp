/*
 * Checks the self-test's report helpers. It covers how Report lays out lines, quotes lists,
 * formats numbers under any locale and takes a median. It also checks FailureText's fixed wording
 * for each error type, ReorderChecks' walk and its two summary lines, and the order in which
 * Verdicts lists failures. Tests that look at printed lines first call `capturing()`, which
 * empties the shared `captured` list and returns a Report that appends each line to it.
 */
#include "Orvane/selftest/Report.h"
#include "Orvane/engine/DecodeError.h"
#include "Orvane/engine/EngineError.h"
#include "Orvane/engine/PlatformError.h"
#include "Orvane/selftest/FailureText.h"
#include "Orvane/selftest/ReorderChecks.h"
#include "Orvane/selftest/Verdicts.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>

namespace {

// Shared by every test in this file, so each test that reads it must go through `capturing()`
// first, or lines from an earlier test would remain.
QStringList captured;

Report capturing()
{
    captured.clear();
    // The Report gets a sink, and every line it prints is appended here rather than written out.
    return Report([](const QString &line) { captured << line; });
}

} // namespace

TEST(Report, LabelsLineUpTheGroupTextAndTheDetails)
{
    Report report = capturing();
    report.group(QStringLiteral("validate"), QStringLiteral("x"));
    report.group(QStringLiteral("write beside"), QStringLiteral("x"));
    report.engine(QStringLiteral("header built"), QStringLiteral("x"));
    report.engine(QStringLiteral("engine"), QStringLiteral("x"));
    report.detail(QStringLiteral("x"));
    // Group and detail lines put their text at column 15: "validate" (8) gets 5 spaces and "write
    // beside" (12) gets 1, after the two-space indent. Engine lines put it at column 16: "header
    // built" gets 2 spaces and "engine" gets 8.
    EXPECT_EQ(captured,
              QStringList({QStringLiteral("  validate     x"),
                           QStringLiteral("  write beside x"),
                           QStringLiteral("  header built  x"),
                           QStringLiteral("  engine        x"),
                           QStringLiteral("               x")}));
}

TEST(Report, ListFormQuotesAndEscapes)
{
    // An empty list prints as "[]". A null QString is still quoted, as "". Quotes and backslashes
    // inside an item are backslash-escaped, and items are joined by ", ".
    EXPECT_EQ(Report::listForm({}), QStringLiteral("[]"));
    EXPECT_EQ(Report::listForm({QString()}), QStringLiteral("[\"\"]"));
    EXPECT_EQ(Report::listForm({QStringLiteral("invalid"), QStringLiteral("a\"b\\c")}),
              QStringLiteral(R"(["invalid", "a\"b\\c"])"));
}

TEST(Report, NumbersKeepThePointUnderACommaLocale)
{
    // Both Qt's default locale and the C library's are switched to one whose decimal separator is
    // a comma. Every expectation below still shows a point and no digit grouping, so the output
    // cannot depend on either locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The C library's numeric locale too, where this machine has one.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // The double nearest 0.425 is just below it, so rounding to two places gives 0.42, not 0.43.
    EXPECT_EQ(Report::fixed(0.425, 2), QStringLiteral("0.42"));
    EXPECT_EQ(Report::fixed(1234.5, 1), QStringLiteral("1234.5"));
    EXPECT_EQ(Report::fixed(-80.02, 1), QStringLiteral("-80.0"));
    EXPECT_EQ(Report::fixed(79.6, 0), QStringLiteral("80"));
    // A whole value keeps ".0". Other values get the fewest digits that read back as the same
    // double, as the 30000/1001 case shows.
    EXPECT_EQ(Report::shortest(25.0), QStringLiteral("25.0"));
    EXPECT_EQ(Report::shortest(29.97), QStringLiteral("29.97"));
    EXPECT_EQ(Report::shortest(0.0), QStringLiteral("0.0"));
    EXPECT_EQ(Report::shortest(30000.0 / 1001.0), QStringLiteral("29.97002997002997"));
    // The locales are put back even when a check above failed, since EXPECT does not stop the
    // test, so later tests see the C locale again.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
}

TEST(Report, MedianIsTheUpperMiddleOfTheSortedTimes)
{
    // The result is the value at index n/2 of the sorted list. For five values that is index 2, so
    // the 250 outlier in the next case does not move the result. For eight values it is index 4,
    // the 5th smallest.
    EXPECT_EQ(Report::median({3, 1, 5, 2, 4}), 3);
    EXPECT_EQ(Report::median({0.3, 0.3, 0.4, 0.4, 250.0}), 0.4);
    EXPECT_EQ(Report::median({8, 7, 6, 5, 4, 3, 2, 1}), 5); // the 5th smallest of 8
    EXPECT_EQ(Report::median({2, 9, 4}), 4);
    EXPECT_EQ(Report::median({7}), 7);
}

TEST(FailureText, PlainFormsAreFixed)
{
    // FailureText takes an exception_ptr, so each error is wrapped first. The plain form is the
    // error's kind with its text quoted and escaped. A PlatformError built without a kind reads as
    // writeFailed.
    const auto plain = [](auto error) { return FailureText::plain(std::make_exception_ptr(error)); };
    EXPECT_EQ(plain(EngineError::closed()), QStringLiteral("closed"));
    EXPECT_EQ(plain(EngineError::failed(QStringLiteral("no \"clip\""))),
              QStringLiteral(R"(failed("no \"clip\""))"));
    EXPECT_EQ(plain(EngineError::notFound(QStringLiteral("the engine"))),
              QStringLiteral(R"(notFound("the engine"))"));
    EXPECT_EQ(plain(DecodeError(DecodeError::Kind::missing, QStringLiteral("result.frames"))),
              QStringLiteral(R"(decodingError("result.frames"))"));
    EXPECT_EQ(plain(PlatformError(QStringLiteral("No such file"), PlatformError::Kind::launchFailed)),
              QStringLiteral(R"(launchFailed("No such file"))"));
    EXPECT_EQ(plain(PlatformError(QStringLiteral("Broken pipe"))),
              QStringLiteral(R"(writeFailed("Broken pipe"))"));

    const auto description
        = [](auto error) { return FailureText::description(std::make_exception_ptr(error)); };
    // The description of `closed` is a fixed sentence, while that of `failed` is its own message,
    // unchanged.
    EXPECT_EQ(description(EngineError::closed()), QStringLiteral("The engine stopped unexpectedly."));
    EXPECT_EQ(description(EngineError::failed(QStringLiteral("the engine gave no reason"))),
              QStringLiteral("the engine gave no reason"));
}

TEST(ReorderChecks, WalkStopsAtTheEndsAndMovesABlockAsOne)
{
    const QStringList start {
        QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    // The block moves one place per step, and each arrangement is recorded as its letters joined.
    // The walk stops once the block reaches the end, so a block of two in four letters gives two
    // steps. Moving left from the start, or an empty block, gives nothing.
    EXPECT_EQ(ReorderChecks::walk(start, {QStringLiteral("a")}, 1),
              QStringList({QStringLiteral("bacd"), QStringLiteral("bcad"), QStringLiteral("bcda")}));
    EXPECT_EQ(ReorderChecks::walk(start, {QStringLiteral("a"), QStringLiteral("b")}, 1),
              QStringList({QStringLiteral("cabd"), QStringLiteral("cdab")}));
    EXPECT_TRUE(ReorderChecks::walk(start, {QStringLiteral("a")}, -1).isEmpty());
    EXPECT_TRUE(ReorderChecks::walk(start, {}, 1).isEmpty());

    Report report = capturing();
    // With every case right, each check returns no failures and prints a single summary line.
    EXPECT_TRUE(ReorderChecks::reorder(report).isEmpty());
    EXPECT_TRUE(ReorderChecks::keyboard(report).isEmpty());
    EXPECT_EQ(captured,
              QStringList({QStringLiteral("  reorder      8 of 8 cases correct"),
                           QStringLiteral("  keyboard     6 of 6 reorder sequences correct")}));
}

namespace {

// Builds verdicts that pass every check. The probe values are the ones finalList expects (version
// 1.11.0, 512 header bytes, 7 standards, ffmpeg usable), the validate codes equal `knownCodes()`,
// and 8 of 8 concurrent replies are correct.
Verdicts passing()
{
    Verdicts v;
    ProbeResult probe;
    probe.engineVersion = QStringLiteral("1.11.0");
    probe.swsHeaderBytes = 512;
    probe.videoStandards = QStringList(7, QStringLiteral("1080i50"));
    probe.ffmpegOk = true;
    v.probe = probe;
    v.validateCodes = Verdicts::knownCodes();
    v.concurrentCorrect = v.concurrentGathered = 8;
    v.bothEnginesAnswered = true;
    return v;
}

} // namespace

TEST(Verdicts, NothingFailedGivesAnEmptyList)
{
    EXPECT_TRUE(passing().finalList().isEmpty());
}

TEST(Verdicts, TheFinalListKeepsItsFixedOrder)
{
    Verdicts v = passing();
    v.nameParity = {QStringLiteral("n")};
    v.reorder = {QStringLiteral("r1"), QStringLiteral("r2")};
    v.bothEnginesAnswered = false;
    v.keyboard = {QStringLiteral("k")};
    v.audio = {QStringLiteral("closed")};
    v.formats = {QStringLiteral("f")};
    v.player = {QStringLiteral("p")};
    v.versions = {QStringLiteral("v")};
    v.freeSpace = {QStringLiteral("s")};
    v.writeBeside = {QStringLiteral("w")};
    v.sidecar = {QStringLiteral("scan threw")};
    v.interleavedWrong = {{QStringLiteral("sony"), {}}, {QStringLiteral("sws"), {}}};
    v.concurrentCorrect = 6;
    v.validateCodes = {QStringLiteral("invalid"), QStringLiteral("duplicate"), QStringLiteral("exists")};
    v.probe->swsHeaderBytes = -1;
    v.probe->engineVersion = QStringLiteral("1.11");
    v.probe->videoStandards.clear();
    v.probe->ffmpegOk = false;
    v.probe->ffmpeg = QString();

    // Each entry of a list verdict gets its own line with the group's prefix, in the order shown.
    // Counts are derived: 6 correct of 8 gathered reads "corrupted 2 of 8", and two wrong
    // interleaved entries read "2 replies". An unusable ffmpeg with empty text is still listed,
    // with nothing after the colon.
    EXPECT_EQ(
        v.finalList(),
        QStringList({
            QStringLiteral("sidecar: scan threw"),
            QStringLiteral("writeBeside: w"),
            QStringLiteral("free space: s"),
            QStringLiteral("version: v"),
            QStringLiteral("player: p"),
            QStringLiteral("format: f"),
            QStringLiteral("audio: closed"),
            QStringLiteral("keyboard: k"),
            QStringLiteral("two engines could not run at once (the player needs this)"),
            QStringLiteral("reorder: r1"),
            QStringLiteral("reorder: r2"),
            QStringLiteral("name parity: n"),
            QStringLiteral("2 replies came back for the wrong request"),
            QStringLiteral("concurrent validation corrupted 2 of 8 replies"),
            QStringLiteral(
                R"(validate gave ["invalid", "duplicate", "exists"], expected [invalid, duplicate, duplicate])"),
            QStringLiteral("header was -1 bytes, expected 512"),
            QStringLiteral("engine is 1.11, expected 1.11.0 (has the submodule pin moved?)"),
            QStringLiteral("0 standards, expected 7"),
            QStringLiteral("ffmpeg not usable: "),
        }));
}
