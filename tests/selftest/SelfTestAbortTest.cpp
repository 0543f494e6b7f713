/*
 * Runs the whole self-test battery against a scripted fake engine and checks that failures early
 * on cut the run short. The cases are a probe that fails, an engine that cannot be found and a
 * first validation that fails. Each ends with status 1, and the only output is the lines gathered
 * so far followed by one "FAIL:" line. `runBattery` collects every line the Report prints and
 * drives `SelfTest::run` to completion with `runTask`.
 */
#include "ClientTestSupport.h"

#include "Orvane/engine/EngineError.h"
#include "Orvane/selftest/SelfTest.h"

#include <gtest/gtest.h>

namespace {

// A successful probe reply with no video standards, two conversion functions and an unusable
// ffmpeg. The later scripts start with it so that the battery gets past the probe.
const char probeReply[]
    = "read\n"
      R"(send {"id":$1,"ok":true,"result":{"engineVersion":"1.11.0","engineFile":"$pid","python":"fake 1",)"
      R"("pythonExecutable":"/fake","videoStandards":[],"conversionFunctions":["a","b"],"swsHeaderBytes":512,)"
      R"("ffmpegOk":false,"ffmpeg":"no ffmpeg here"}})";

struct BatteryRun
{
    int status = -1;
    QStringList lines;
};

BatteryRun runBattery(Engine::Locator locate)
{
    ensureApp();
    BatteryRun run;
    Report report([&run](const QString &line) { run.lines << line; });
    SelfTest battery(report, std::move(locate), QStringLiteral("/nonexistent"));
    // `runTask` waits for the battery and gives its status, which is 1 in every case here.
    run.status = runTask(battery.run());
    return run;
}

} // namespace

TEST(SelfTestAbort, AProbeThatThrowsIsTheWholeReport)
{
    struct Case
    {
        const char *script;
        const char *line;
    };
    // Each case ends the run at the probe. A refusal with no error text gets a default reason, and
    // one with text shows that text. An engine that exits prints closed's description, and an
    // empty result names the first field it lacks.
    const Case cases[] = {
        {"read\nsend {\"id\":$1,\"ok\":false}", "FAIL: the engine gave no reason"},
        {"read\nsend {\"id\":$1,\"ok\":false,\"error\":\"probe refused\"}", "FAIL: probe refused"},
        {"read\nexit 0", "FAIL: The engine stopped unexpectedly."},
        {"read\nsend {\"id\":$1,\"ok\":true,\"result\":{}}",
         "FAIL: The engine's reply could not be read: \"result.engineVersion\" is missing."},
    };
    for (const Case &c : cases) {
        FakeTree tree(QString::fromUtf8(c.script));
        const BatteryRun run = runBattery(tree.locator());
        EXPECT_EQ(run.status, 1) << c.script;
        EXPECT_EQ(run.lines, QStringList {QString::fromUtf8(c.line)}) << c.script;
    }
}

TEST(SelfTestAbort, AnEngineThatCannotBeFoundIsTheWholeReport)
{
    // The locator throws before any engine is started, so the report is only notFound's
    // description.
    const BatteryRun run
        = runBattery([]() -> Layout { throw EngineError::notFound(QStringLiteral("the engine")); });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.lines, QStringList {QStringLiteral("FAIL: Could not find the engine.")});
}

TEST(SelfTestAbort, AFailedFirstValidationEndsAfterTheEngineBlockAndLeavesNoChild)
{
    FakeTree tree(QString::fromUtf8(probeReply)
                  + QStringLiteral(
                      "\nread\nsend {\"id\":$2,\"ok\":false,\"error\":\"validation is broken\"}\nread 99"));
    const BatteryRun run = runBattery(tree.locator());
    EXPECT_EQ(run.status, 1);
    // Ten lines: "ok", the eight engine lines from the probe, and the FAIL line from the second
    // request.
    ASSERT_EQ(run.lines.size(), 10) << run.lines.join(QLatin1Char('\n')).toStdString();
    // The fake engine reports its own process id as the engine file. It follows the 16-character "
    // engine file   " label.
    const QString pid = run.lines.at(2).mid(16);
    // An empty standards list prints a count of 0 with nothing after the colon. An unusable ffmpeg
    // reads "MISSING:" followed by the engine's text.
    EXPECT_EQ(run.lines,
              QStringList({
                  QStringLiteral("ok"),
                  QStringLiteral("  engine        orvane.py 1.11.0"),
                  QStringLiteral("  engine file   ") + pid,
                  QStringLiteral("  header built  512 bytes"),
                  QStringLiteral("  standards     0: "),
                  QStringLiteral("  conversions   2 reachable"),
                  QStringLiteral("  python        fake 1 at /fake"),
                  QStringLiteral("  ffmpeg        MISSING: no ffmpeg here"),
                  QStringLiteral("  bridge        ") + tree.root()
                      + QStringLiteral("/orvane-bridge/orvane-bridge  (frozen)"),
                  QStringLiteral("FAIL: validation is broken"),
              }));
    // The battery has reaped its child by the time it returns: not even a zombie is left.
    EXPECT_TRUE(isGone(pid_t(pid.toLongLong())));
}

// An engine that cannot tell where its program is gives no path: the line says that it is unknown.
TEST(SelfTestAbort, AnEngineProgramOfUnknownPathIsSaidToBeUnknown)
{
    QString reply = QString::fromUtf8(probeReply);
    // Only the python executable is blanked. The seventh line (index 6) then reads "at an unknown
    // path" instead of showing an empty path.
    reply.replace(QStringLiteral(R"("pythonExecutable":"/fake")"),
                  QStringLiteral(R"("pythonExecutable":"")"));
    FakeTree tree(reply
                  + QStringLiteral(
                      "\nread\nsend {\"id\":$2,\"ok\":false,\"error\":\"validation is broken\"}\nread 99"));
    const BatteryRun run = runBattery(tree.locator());
    ASSERT_EQ(run.lines.size(), 10) << run.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(run.lines.at(6), QStringLiteral("  python        fake 1 at an unknown path"));
}
