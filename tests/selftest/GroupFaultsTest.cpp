#include "ClientTestSupport.h"

#include "Orvane/engine/EngineError.h"
#include "Orvane/selftest/PlayerCheck.h"
#include "Orvane/selftest/Report.h"
#include "Orvane/selftest/TwoEnginesCheck.h"
#include "TestWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace {

const char probeAnswer[]
    = R"({"engineVersion":"1.11.0","engineFile":"$pid","python":"fake","pythonExecutable":"/fake",)"
      R"("videoStandards":[],"conversionFunctions":[],"swsHeaderBytes":512,"ffmpegOk":true,"ffmpeg":""})";

QString answersOneProbe()
{
    return QStringLiteral("read\nsend {\"id\":$1,\"ok\":true,\"result\":%1}\nread 99")
        .arg(QLatin1String(probeAnswer));
}

// Whether any process runs a program from under `root`.
bool runsFrom(const QString &root)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(root.toUtf8()))
            return true;
    }
    return false;
}

struct Lines
{
    QStringList lines;
    Report report {[this](const QString &line) { lines << line; }};
};

} // namespace

TEST(TwoEnginesCheck, ASecondEngineThatCannotStartFailsWithoutWaiting)
{
    FakeTree batteryTree(answersOneProbe());
    Engine battery(batteryTree.locator());
    Lines out;
    // The check's clock stands still, however long a busy machine takes: a check that waited for its
    // deadline would end only when the clock is moved past it, after half the hang bound.
    bool clockMoved = false;
    std::chrono::nanoseconds now(0);
    QElapsedTimer waited;
    waited.start();
    const auto clock = [&] {
        if (waited.elapsed() > TestWait::hangMs / 2) {
            clockMoved = true;
            now += TwoEnginesCheck::deadline;
        }
        return now;
    };
    const bool verdict = runTask(TwoEnginesCheck::run(
        battery,
        []() -> Layout { throw EngineError::notFound(QStringLiteral("the engine")); },
        out.report,
        TwoEnginesCheck::deadline,
        clock));
    EXPECT_FALSE(verdict);
    EXPECT_FALSE(clockMoved) << "the check waited for its deadline";
    EXPECT_EQ(out.lines, QStringList {QStringLiteral("  two engines  HUNG or failed")});
}

TEST(TwoEnginesCheck, ASecondEngineThatHangsFailsAtTheDeadlineAndIsReaped)
{
    FakeTree batteryTree(answersOneProbe());
    // Never answers the probe, and holds on after SIGTERM until the SIGKILL that follows it.
    FakeTree hangingTree(QStringLiteral("ignore-term\nread\nsleep 60000"));
    Engine battery(batteryTree.locator());
    Lines out;
    // The deadline passes once the second engine has read its probe: its clock stands still until then,
    // however long a busy machine takes to start it (and goes on after a hang's while).
    const std::chrono::milliseconds limit(500);
    std::chrono::nanoseconds now(0);
    QElapsedTimer waited;
    waited.start();
    const auto clock = [&] {
        if (!hangingTree.requests().isEmpty() || waited.elapsed() > TestWait::hangMs)
            now += limit;
        return now;
    };
    const bool verdict
        = runTask(TwoEnginesCheck::run(battery, hangingTree.locator(), out.report, limit, clock));
    EXPECT_FALSE(verdict);
    EXPECT_EQ(out.lines, QStringList {QStringLiteral("  two engines  HUNG or failed")});
    EXPECT_EQ(hangingTree.requests().size(), 1) << "the second engine got its probe";
    EXPECT_FALSE(runsFrom(hangingTree.root())) << "the second engine's child is ended and reaped";
}

// The deadline is kept on a clock that goes on while the machine sleeps: time awake on a clock that stands
// still ends nothing, and a sleep that jumps the clock past the deadline ends the wait on waking.
TEST(TwoEnginesCheck, TheDeadlineIsMeasuredOnAClockThatGoesOnWhileTheMachineSleeps)
{
    FakeTree batteryTree(answersOneProbe());
    FakeTree hangingTree(QStringLiteral("ignore-term\nread\nsleep 60000"));
    Engine battery(batteryTree.locator());
    Lines out;
    std::chrono::nanoseconds now = std::chrono::hours(5);
    const std::chrono::milliseconds limit(300);
    bool endedWhileTheClockStoodStill = false;
    // Bound to this test: a check that ends early must not leave the timer to touch its locals later.
    QObject scope;
    QTimer::singleShot(3 * limit, &scope, [&] {
        endedWhileTheClockStoodStill = !out.lines.isEmpty();
        now += limit; // the machine slept
    });
    const bool verdict = runTask(
        TwoEnginesCheck::run(battery, hangingTree.locator(), out.report, limit, [&] { return now; }));
    EXPECT_FALSE(endedWhileTheClockStoodStill);
    EXPECT_FALSE(verdict);
    EXPECT_EQ(out.lines, QStringList {QStringLiteral("  two engines  HUNG or failed")});
}

TEST(TwoEnginesCheck, BothAnswering)
{
    FakeTree batteryTree(answersOneProbe());
    FakeTree secondTree(answersOneProbe());
    Engine battery(batteryTree.locator());
    Lines out;
    EXPECT_TRUE(runTask(TwoEnginesCheck::run(battery, secondTree.locator(), out.report)));
    EXPECT_EQ(out.lines, QStringList {QStringLiteral("  two engines  both answered")});
}

// A clip that reports no frames has nothing to time: the group says so, divides by nothing and still
// closes the clip.
TEST(PlayerCheck, AClipWithoutFramesIsRecordedAndStillClosed)
{
    for (const int frames : {0, -3}) {
        QTemporaryDir folder;
        const QString clip = folder.filePath(QStringLiteral("clip.SWS"));
        const QString buffer = folder.filePath(QStringLiteral("buffer"));
        QFile(clip).open(QIODevice::WriteOnly);
        QFile file(buffer);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4 * 16, '\0'));
        file.close();
        const QString open
            = QStringLiteral(
                  R"(send {"id":$1,"ok":true,"result":{"kind":"sws","width":2,"height":2,"frames":%1,"fps":25,)"
                  R"("hasKey":false,"hasAudio":false,"detail":"","name":"clip","duration":"","bufferPath":"%2",)"
                  R"("slots":4,"slotBytes":16}})")
                  .arg(frames)
                  .arg(buffer);
        FakeTree tree(
            QStringLiteral("read\n") + open
            + QStringLiteral("\nread\nsend {\"id\":$2,\"ok\":true,\"result\":{\"closed\":true}}\nread 99"));
        Engine engine(tree.locator());
        qputenv("ORVANE_PLAYER_CLIP", clip.toUtf8());
        Lines out;
        const QStringList failures = runTask(PlayerCheck::run(engine, out.report, QString()));
        qunsetenv("ORVANE_PLAYER_CLIP");

        const QString reported = QStringLiteral("clip reports %1 frames").arg(frames);
        EXPECT_EQ(failures, QStringList {reported});
        EXPECT_EQ(out.lines,
                  QStringList({QStringLiteral("  player       2x2 %1f @ 25.0fps, key=false").arg(frames),
                               QStringLiteral("               ") + reported}));
        const QList<QJsonObject> requests = tree.requests();
        ASSERT_EQ(requests.size(), 2);
        EXPECT_EQ(requests.at(1).value(QLatin1String("cmd")).toString(), QStringLiteral("player_close"));
    }
}

TEST(PlayerCheck, MissingClipIsSkippedWithoutARequest)
{
    FakeTree tree(QStringLiteral("read 99"));
    Engine engine(tree.locator());
    Lines out;
    qputenv("ORVANE_PLAYER_CLIP", "");
    EXPECT_TRUE(runTask(PlayerCheck::run(engine, out.report, QStringLiteral("/nonexistent"))).isEmpty());
    qunsetenv("ORVANE_PLAYER_CLIP");
    EXPECT_EQ(out.lines, QStringList {QStringLiteral("  player       skipped, no testmedia/desk/77.SWS")});
    EXPECT_TRUE(tree.requests().isEmpty());
}
