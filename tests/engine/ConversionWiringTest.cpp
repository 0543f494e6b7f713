// How the engine's process handles a conversion: one at a time, and stopped with its partial output
// removed when the input ends or the engine is asked to terminate.
#include "EngineProcess.h"
#include "JobText.h"
#include "TestFolder.h"
#include "TestWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
// Two rows of the keyed test clip into 1080p50 TGA frames: 100 frames of 8 MB each per row, long
// enough to be caught while it writes.
QJsonObject slowJob(const QString &dest)
{
    const QString clip = testMedia("BUG_ANIM.mov");
    QJsonObject job = makeJob(
        "TGA Sequence",
        "1080p50",
        dest,
        {{"clip", clip, "", "BUG_ANIM.mov", "first"}, {"clip", clip, "", "BUG_ANIM.mov", "second"}});
    job["includeAudio"] = false;
    job["inputType"] = "mov_only";
    return job;
}

// Waits until the run has written a few frames of its first row.
bool waitUntilWriting(EngineProcess &engine, const QString &dest)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const QString partial = partialOutputIn(dest, "BUG_ANIM");
        if (!partial.isEmpty() && QDir(partial).entryList(QDir::Files).size() >= 2)
            break;
        if (timer.elapsed() > TestWait::hangMs)
            return false;
        engine.pump(5);
    }
    return true;
}

QStringList visibleAndHidden(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// While it lives, this process and every child it starts may use only one CPU: there the end of a
// run and the way out race hardest.
class OneCpu
{
public:
    OneCpu()
    {
        m_pinned = ::sched_getaffinity(0, sizeof m_saved, &m_saved) == 0;
        if (!m_pinned)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_saved)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        m_pinned = ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneCpu()
    {
        if (m_pinned)
            ::sched_setaffinity(0, sizeof m_saved, &m_saved);
    }
    bool pinned() const { return m_pinned; }

private:
    cpu_set_t m_saved;
    bool m_pinned = false;
};

QStringList tempFoldersOf(qint64 pid)
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("orvane-bridge-%1-*").arg(pid)}, QDir::Dirs);
}

class EngineConversion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(testMedia("BUG_ANIM.mov")))
            GTEST_SKIP() << "test media missing: bash scripts/make-testmedia.sh build";
    }
};
} // namespace

TEST_F(EngineConversion, ASecondConversionIsRefusedWhileOneRuns)
{
    TestFolder dest;
    EngineProcess engine;
    const qint64 run = engine.send("convert", slowJob(dest.path()));
    ASSERT_TRUE(waitUntilWriting(engine, dest.path()));

    const QJsonObject refused = engine.request("convert", slowJob(dest.path()));
    EXPECT_EQ(refused.value("ok"), QJsonValue(false));
    EXPECT_EQ(refused.value("error").toString(), "A conversion is already running.");
    EXPECT_FALSE(refused.contains("result"));

    EXPECT_EQ(engine.call("cancel").value("cancelling"), QJsonValue(true));
    const auto reply = engine.waitForReply(run);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value("result").toObject().value("cancelled"), QJsonValue(true));

    // Once the reply is out the next conversion is accepted at once.
    TestFolder empty;
    QJsonObject none = slowJob(empty.path());
    none["items"] = QJsonArray();
    EXPECT_EQ(engine.request("convert", none).value("ok"), QJsonValue(true));
}

TEST_F(EngineConversion, EndOfInputOrTerminateStopsTheRunAndLeavesNothingHalfWritten)
{
    for (const bool terminate : {false, true}) {
        TestFolder dest;
        EngineProcess engine;
        const qint64 pid = engine.processId();
        engine.send("convert", slowJob(dest.path()));
        ASSERT_TRUE(waitUntilWriting(engine, dest.path()));

        // How soon it ends is stop-benchmark's measure; here it ends, cleanly.
        ASSERT_TRUE(terminate ? engine.terminateAndWait() : engine.closeInputAndWait())
            << (terminate ? "terminate" : "end of input");
        EXPECT_FALSE(engine.crashed());
        EXPECT_EQ(engine.exitCode(), 0);
        for (const QString &name : visibleAndHidden(dest.path()))
            EXPECT_TRUE(name.startsWith("Orvane_Log_")) << name.toStdString();
        EXPECT_TRUE(tempFoldersOf(pid).isEmpty());
    }
}

TEST_F(EngineConversion, AConversionReadBeforeTheEndOfInputIsAlwaysAnswered)
{
    const OneCpu oneCpu;
    ASSERT_TRUE(oneCpu.pinned());
    for (int round = 0; round < 10; ++round) {
        TestFolder dest;
        EngineProcess engine;
        const qint64 id = engine.send(
            "convert",
            makeJob("Kahuna SWS", "1080i50", dest.path(), {{"still", testMedia("STING0001.tga"), "1"}}));
        ASSERT_TRUE(engine.closeInputAndWait());
        EXPECT_EQ(engine.replyCount(id), 1) << "round " << round;
    }
}

TEST_F(EngineConversion, AStopWhileHeavyFramesAreInFlightStillAnswersTheConversion)
{
    // Four 8K frames to a MOV of the same size, or fitted into SWS frames: a frame in flight can
    // outlast the way out's wait, so the run's own reply and the way out's "stopped" meet at the
    // deadline. Stops at varied moments, on all CPUs and on one; nothing of the run is left behind.
    const QString clip = testMedia("HEAVY_8K.mov");
    if (!QFileInfo::exists(clip))
        GTEST_SKIP() << "test media missing: bash scripts/make-testmedia.sh build";
    for (int round = 0; round < 12; ++round) {
        const bool onOneCpu = round % 2 == 1;
        const bool sws = round % 4 >= 2;
        const int delayMs = 100 + 75 * round;
        TestFolder dest;
        std::optional<OneCpu> oneCpu;
        if (onOneCpu)
            oneCpu.emplace();
        EngineProcess engine;
        oneCpu.reset(); // the engine keeps the affinity it started with
        QJsonObject job = makeJob(
            sws ? "Kahuna SWS" : "QuickTime MOV", "1080p25", dest.path(), {{"clip", clip, sws ? "1" : ""}});
        job["includeAudio"] = false;
        job["inputType"] = "mov_only";
        const qint64 id = engine.send("convert", job);
        engine.pump(delayMs);
        ASSERT_TRUE(engine.closeInputAndWait());
        const std::string where = "round " + std::to_string(round) + (onOneCpu ? ", one CPU" : ", all CPUs");
        EXPECT_FALSE(engine.crashed()) << where;
        EXPECT_EQ(engine.exitCode(), 0) << where;
        ASSERT_EQ(engine.replyCount(id), 1) << where;
        // The reply is the run's last line: no event of the stopped run comes after it.
        const QJsonObject reply = *engine.waitForReply(id, 0);
        const QByteArray last = engine.rawLines().constLast();
        EXPECT_EQ(QJsonDocument::fromJson(last).object(), reply) << where << ": " << last.toStdString();
        if (!reply.value("ok").toBool())
            EXPECT_EQ(reply.value("error").toString(), "The engine stopped before this request was finished.")
                << where;
        for (const QString &name : visibleAndHidden(dest.path()))
            EXPECT_TRUE(name.startsWith("Orvane_Log_") || name == "HEAVY_8K.mov" || name == "1.SWS")
                << where << ": " << name.toStdString();
    }
}

TEST_F(EngineConversion, TerminateEndsTheEngineWhileNobodyReadsItsOutput)
{
    TestFolder dest;
    TestFolder temp;
    // The engine on plain pipes, so that nothing reads its output unless the test does.
    int input[2], output[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    const QByteArray program = QFile::encodeName(EngineProcess::executablePath());
    const QByteArray folder = QFile::encodeName(EngineProcess::engineFolder());
    const QByteArray tmpdir = "TMPDIR=" + QFile::encodeName(temp.path());
    char *argv[] = {const_cast<char *>(program.constData()),
                    const_cast<char *>("--engine"),
                    const_cast<char *>(folder.constData()),
                    nullptr};
    std::vector<char *> envp {const_cast<char *>(tmpdir.constData())};
    for (char **variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "TMPDIR=", 7) != 0)
            envp.push_back(*variable);
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.constData(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    ::fcntl(input[1], F_SETFL, O_NONBLOCK);
    auto sendLine = [&](const QJsonObject &request) {
        const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
        return ::write(input[1], line.constData(), size_t(line.size())) == line.size();
    };

    // A clip in the player (its frame buffer lives in the temporary folder), then a conversion.
    sendLine(
        {{"id", 1}, {"cmd", "player_open"}, {"args", QJsonObject {{"path", testMedia("STING0001.tga")}}}});
    sendLine({{"id", 2}, {"cmd", "convert"}, {"args", slowJob(dest.path())}});
    QElapsedTimer timer;
    timer.start();
    auto framesWritten = [&] {
        const QString partial = partialOutputIn(dest.path(), "BUG_ANIM");
        return partial.isEmpty() ? 0 : QDir(partial).entryList(QDir::Files).size();
    };
    while (framesWritten() < 2 && timer.elapsed() < TestWait::hangMs)
        QThread::msleep(5);
    ASSERT_GE(framesWritten(), 2) << "the run never started writing";
    // Replies nobody reads fill the output pipe; the engine's writers now wait for room.
    for (int id = 3; id < 20000 && sendLine({{"id", id}, {"cmd", "ping"}}); ++id) { }
    QThread::msleep(300);

    // Nobody ever reads the pipe: a writer that waited for room would hold the engine for good. How soon
    // it ends is stop-benchmark's measure.
    ::kill(pid, SIGTERM);
    timer.restart();
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && timer.elapsed() < TestWait::hangMs)
        QThread::msleep(10);
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(input[1]);
    ::close(output[0]);
    ASSERT_EQ(ended, pid) << "the engine was still running long after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const QString &name : visibleAndHidden(dest.path()))
        EXPECT_TRUE(name.startsWith("Orvane_Log_")) << name.toStdString();
    EXPECT_TRUE(visibleAndHidden(temp.path()).isEmpty())
        << visibleAndHidden(temp.path()).join(", ").toStdString();
}
