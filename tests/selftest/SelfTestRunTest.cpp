/*
 * Starts the built program with --selftest in the folder above the test media and matches each
 * output line, in order, against a full-line regular expression from `expectedShapes`. The test
 * skips when any media file is missing. Before matching, it drops render-stall lines and their
 * FAIL entry, and only in that case does it expect exit code 1 instead of 0. It also checks that
 * no "orvane-sidecar-*" folder is left in the temp directory.
 */
#include "TestWait.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The shape of every line of a run on the full test media that found nothing wrong, in order.
const char *const expectedShapes[] = {
    R"(ok)",
    R"(  engine        orvane\.py 1\.11\.0)",
    R"(  engine file   \S.*)",
    R"(  header built  512 bytes)",
    R"(  standards     7: \S+(, \S+){6})",
    R"(  conversions   [1-9]\d* reachable)",
    R"(  python        .+ at .+)",
    R"(  ffmpeg        found)",
    R"(  bridge        /.*)",
    R"(  validate     codes=\["invalid", "duplicate", "duplicate"\]  problems=\d+)",
    R"(  concurrent   8 of 8 correct)",
    R"(  interleaved  10 of 10 replies matched their request)",
    R"(  name parity  agrees with the engine)",
    R"(  reorder      8 of 8 cases correct)",
    R"(  two engines  both answered)",
    R"(  keyboard     6 of 6 reorder sequences correct)",
    R"(  player       \d+x\d+ [1-9]\d*f @ \d+\.\d+fps, key=(true|false))",
    R"( {15}open \d+ ms  map \d+ ms  decode \d+\.\d ms  render \d+\.\d ms  = \d+\.\d of \d+\.\d ms budget \(\d+% speed\))",
    R"( {15}pipelined \d+\.\d ms/frame \+ \d+\.\d render = \d+\.\d of \d+\.\d ms  (REAL TIME|\d+% speed))",
    R"(  transport    one round trip \d+\.\d\d ms, 8 at once \d+\.\d\d ms each)",
    R"(  formats      4 of 4 opened: SWS \d+x\d+ [1-9]\d*f( \+key)?, TGA keyed \d+x\d+ 3f \+key, )"
    R"(TGA plain \d+x\d+ 1f, MOV \d+x\d+ [1-9]\d*f \+key)",
    R"(  audio        [1-9]\d* frames of levels, -?\d+\.\d to -?\d+\.\d dBFS)",
    R"(  versions     11 of 11 comparisons correct)",
    R"(  write beside 7 of 7 paths correct)",
    R"(  free space   [1-9]\d* volume\(s\): / \S.*)",
    R"(  sidecars     a folder with \._ files scans as one sequence)",
};

bool mediaPresent(const QDir &media)
{
    // Returns false at the first of the five media files that does not exist.
    for (const char *name :
         {"desk/77.SWS", "WIPE_A0001.tga", "WIPE_A0003.tga", "STING0001.tga", "BUG_ANIM.mov"})
        if (!QFileInfo::exists(media.filePath(QLatin1String(name))))
            return false;
    return true;
}

} // namespace

// The real program and the real engine, started in the folder that holds the generated test media.
TEST(SelfTestRun, TheWholeBatteryPassesOnTheTestMedia)
{
    const QDir media(QStringLiteral(ORVANE_TESTMEDIA_DIR));
    if (!mediaPresent(media))
        GTEST_SKIP() << "test media missing: bash scripts/make-testmedia.sh build";

    QProcess program;
    // The working directory is the parent of the media folder, not the media folder itself.
    program.setWorkingDirectory(QFileInfo(media.absolutePath()).path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These two variables are removed so that the run does not inherit them from the environment
    // the test was started in.
    environment.remove(QStringLiteral("ORVANE_PLAYER_CLIP"));
    environment.remove(QStringLiteral("ORVANE_TRACE"));
    program.setProcessEnvironment(environment);
    // Errors go straight to the test's own stderr, so standard output holds only the report lines.
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(ORVANE_BIN_DIR "/orvane"), {QStringLiteral("--selftest")});
    ASSERT_TRUE(program.waitForFinished(TestWait::hangMs));
    const QString output = QString::fromUtf8(program.readAllStandardOutput());
    QStringList lines = output.split(QLatin1Char('\n'));
    // A report ending in a line feed splits into an extra empty last element. Taking it off both
    // checks the final line feed and leaves only real lines.
    ASSERT_EQ(lines.takeLast(), QString()) << "the report ends with a line feed";

    // Timing is the benchmarks' business, not this test's: a render stall on a loaded machine is the one
    // failure let through.
    const QRegularExpression stall(QStringLiteral(" {15}rendering a frame takes \\d+ ms, which is a stall"));
    const QRegularExpression stallEntry(
        QStringLiteral("FAIL: player: rendering a frame takes \\d+ ms, which is a stall"));
    // `removeIf` returns how many lines it removed, so any stall detail line marks the run as
    // stalled.
    const bool stalled
        = lines.removeIf([&](const QString &line) { return stall.match(line).hasMatch(); }) > 0;
    // The FAIL entry is dropped only when its detail line was there too, so a stall FAIL without
    // its detail still fails the line count.
    if (stalled)
        lines.removeIf([&](const QString &line) { return stallEntry.match(line).hasMatch(); });

    // The count is checked first, so the loop below can pair line i with shape i.
    ASSERT_EQ(lines.size(), qsizetype(std::size(expectedShapes))) << output.toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // `anchoredPattern` makes each shape match the whole line, not just part of it.
        const QRegularExpression shape(
            QRegularExpression::anchoredPattern(QString::fromUtf8(expectedShapes[i])));
        EXPECT_TRUE(shape.match(lines.at(i)).hasMatch())
            << "line " << i + 1 << ": " << lines.at(i).toStdString() << "\n  expected " << expectedShapes[i];
    }
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    // A clean run exits 0. A tolerated stall still fails the battery, so 1 is expected then.
    EXPECT_EQ(program.exitCode(), stalled ? 1 : 0) << output.toStdString();

    // The work folder of the sidecars group is gone again.
    const QStringList left = QDir::temp().entryList({QStringLiteral("orvane-sidecar-*")}, QDir::Dirs);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}
